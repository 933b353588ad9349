// Detection of the handhelds' PC software through its registry entries.
#include "platform/io/HandheldSoftware.h"

namespace platform {

namespace {

// Ends in a backslash so that a library name can be appended directly. The WindowsCe and Casio
// entries and handheldLibraryPresent share it, so installing WindowsCe also makes
// handheldLibraryPresent("rapi.dll") true.
constexpr const char* kLibraryProviders = "Software\\Inkvale\\Platform\\Handhelds\\";

} // namespace

HandheldProvider handheldProvider(HandheldSoftware kind)
{
    switch (kind) {
    case HandheldSoftware::WindowsCe:
        return {RegistryHive::LocalMachine, std::string(kLibraryProviders) + "rapi.dll"};
    case HandheldSoftware::Casio:
        return {RegistryHive::LocalMachine, std::string(kLibraryProviders) + "pcladp.dll"};
    case HandheldSoftware::Psion:
        return {RegistryHive::CurrentUser, "Software\\Psion\\Prc32"};
    case HandheldSoftware::Nokia:
        return {RegistryHive::CurrentUser, "Software\\Nokia\\NokiaConnect6"};
    case HandheldSoftware::Palm:
        return {RegistryHive::CurrentUser, "Software\\U.S. Robotics\\Pilot Desktop"};
    case HandheldSoftware::Pendra:
        return {RegistryHive::CurrentUser, "Software\\Corvane\\Pendra"};
    case HandheldSoftware::QuilloxDesktop:
        return {RegistryHive::CurrentUser, "Software\\Corvane\\QUILLOX Desktop\\1.0\\Config"};
    }
    // Reached only for a value outside the enumeration; the empty key marks it as having no
    // provider.
    return {RegistryHive::CurrentUser, std::string()};
}

bool handheldSoftwareInstalled(HandheldSoftware kind)
{
    const HandheldProvider p = handheldProvider(kind);
    RegistryKey key;
    // An empty key counts as not installed without asking the registry.
    return !p.key.empty() && RegistryKey(p.hive).openKey(p.key, key) == 0;
}

bool handheldLibraryPresent(const std::string& libraryName)
{
    // The name must be a single key level. An empty name would address the parent key itself, and
    // one with a backslash would reach into a deeper key.
    if (libraryName.empty() || libraryName.find('\\') != std::string::npos)
        return false;
    RegistryKey key;
    return RegistryKey(RegistryHive::LocalMachine).openKey(std::string(kLibraryProviders) + libraryName, key) == 0;
}

bool installHandheldSoftware(HandheldSoftware kind)
{
    const HandheldProvider p = handheldProvider(kind);
    RegistryKey key;
    // Creating the bare key is enough, since detection only checks that it opens and reads no
    // values.
    return RegistryKey(p.hive).createKey(p.key, key) == 0;
}

bool removeHandheldSoftware(HandheldSoftware kind)
{
    const HandheldProvider p = handheldProvider(kind);
    return RegistryKey(p.hive).deleteKey(p.key, true) == 0;
}

} // namespace platform
