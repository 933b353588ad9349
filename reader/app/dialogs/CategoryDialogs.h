// The library's category dialogs: a book's category (or its deletion), a
// new category's name, and the question before a category or an
// annotation is deleted.
#pragma once

#include "reader/app/dialogs/SkinnedDialog.h"

#include "foundation/text/String.h"

#include <vector>

namespace foundation {
class GlobalStore;
}

namespace reader {

// A category id of the global store; -1 for none.
constexpr int32_t NO_CATEGORY = -1;

class CategoryDialog final : public SkinnedDialog {
public:
    CategoryDialog();
    // True on OK or on delete.
    bool show();

    foundation::String title;
    uint64_t bookSize = 0;                        // bytes
    foundation::GlobalStore* globalStore = nullptr;
    int32_t currentCategory = NO_CATEGORY;
    int32_t category = NO_CATEGORY;               // the one chosen
    bool deleteBook = false;

protected:
    void initDialog() override;
    bool onCommand(int32_t id, int32_t code) override;

private:
    // The names as the store holds them, in the list's order.
    std::vector<std::u16string> names_;
};

class NewCategoryDialog final : public SkinnedDialog {
public:
    NewCategoryDialog();
    // True with a name that is not empty.
    bool show();

    foundation::String name; // ANSI

protected:
    void initDialog() override;
    bool onCommand(int32_t id, int32_t code) override;
};

// Yes/No before deleting; true on Yes.
bool confirmDeleteCategory(platform::HWND owner, foundation::AppFiles* appFiles);
bool confirmDeleteAnnotation(platform::HWND owner, foundation::AppFiles* appFiles);

} // namespace reader
