/*
 * Defines the out-of-line virtual destructor of the reporting base class.
 */
#include "foundation/ABaseClass.h"

ABaseClass::~ABaseClass() = default;
