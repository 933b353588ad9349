/*
 * Turns the items' own due state into flags per subscription and per item, and answers
 * range-checked questions about them.
 */
#include "feedloom/app/DueMatrix.h"

#include "feedloom/app/GazzelCatalogue.h"

namespace feedloom {

void buildDueMatrix(const GazzelCatalogue& catalogue, std::vector<bool>& due, DueMatrix& matrix)
{
    due.assign(size_t(catalogue.count()), false);
    matrix.rows.resize(size_t(catalogue.count()));
    for (int32_t i = 0; i < catalogue.count(); ++i) {
        const GazzelSubscription* s = catalogue.subscription(i);
        if (!s->hasSelectedRegularItem())
            continue;
        std::vector<bool>& row = matrix.rows[size_t(i)];
        row.assign(size_t(s->itemCount()), false);
        bool any = false;
        for (int32_t j = 0; j < s->itemCount(); ++j) {
            row[size_t(j)] = s->item(j)->isDue();
            any = any || row[size_t(j)];
        }
        // A changed selection alone gives a due flag over a row of false values: rowHasDue is then
        // false, and sendConduitFileList lets the subscription take part even without a
        // connection.
        due[size_t(i)] = s->selectionChanged() || any;
    }
}

bool isDueFlag(const std::vector<bool>& due, int32_t i)
{
    return i >= 0 && size_t(i) < due.size() && due[size_t(i)];
}

bool rowHasDue(const DueMatrix& matrix, int32_t i)
{
    if (i < 0 || size_t(i) >= matrix.rows.size())
        return false;
    for (bool flag : matrix.rows[size_t(i)])
        if (flag)
            return true;
    return false;
}

} // namespace feedloom
