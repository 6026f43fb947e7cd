// An upward include: the include direction check must refuse this tree.
#include "capture/StripController.h"
