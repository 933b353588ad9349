// The desktop configuration key under HKCU, through which the manager
// tells the other programs that it is installed, where its title store is
// ("Contents Directory") and which device it last saw ("Model").
#pragma once

#include "platform/system/Registry.h"

#include <string>
#include <string_view>

namespace desktop {

inline constexpr const char* DESKTOP_CONFIG_KEY = "Software\\Corvane\\QUILLOX Desktop\\1.0\\Config";

class CKX7Registry {
public:
    // Opens the key, creating it when missing, and writes the defaults of
    // the values that cannot be read. A key that can be neither opened nor
    // created makes every operation do nothing.
    CKX7Registry();

    bool IsUsable() const { return usable_; }
    // The store folder in the system's form: its 1252 text where that page
    // spells it, else UTF-8 (see RegistryKey::setPath), else the 1252 name
    // of its link.
    void SetContentsDirectory(const std::string& folder);
    void SetModel(std::string_view model);

private:
    platform::RegistryKey key_;
    bool usable_ = false;
};

} // namespace desktop
