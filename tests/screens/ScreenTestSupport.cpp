// The screen tests' base class and its meta-object, compiled once for every
// test program that derives from it rather than in each.
#include "ScreenTestSupport.h"
