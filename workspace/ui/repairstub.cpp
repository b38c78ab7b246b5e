// A stand-in for the data-recovery wizard while the wizard's own unit is
// not part of the program: it answers as a cancelled wizard, so a database
// that cannot be opened ends the program as the wizard's Cancel would.
// The wizard's unit replaces it (the definition here is weak).
#include "workspace/ui/main.h"

namespace tessarin {

__attribute__((weak)) bool RunRepairWizard(QWidget*, AppServices&, DbSession&, HENV&, const DbSettings&) {
    return false;
}

}  // namespace tessarin
