#include "app/Notifications.h"
