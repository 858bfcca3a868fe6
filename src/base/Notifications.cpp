#include "base/Notifications.h"
