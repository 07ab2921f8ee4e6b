#include "TQCryptoLib.h"
