#include "host/Host.h"
#include "models/Model.h"
