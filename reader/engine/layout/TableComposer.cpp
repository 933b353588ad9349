#include "reader/engine/layout/TableComposer.h"

namespace engine {

// Tables are not laid out yet: every table is skipped.
TableOutcome composeTable(TableComposition&)
{
    return TableOutcome::CannotSetUp;
}

} // namespace engine
