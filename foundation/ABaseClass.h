#pragma once
// Base of the library's reporting classes: each embeds one error handler.
#include "foundation/AErrorHandler.h"

class ABaseClass
{
public:
    ABaseClass() = default;
    ABaseClass(const ABaseClass&) = delete;
    ABaseClass& operator=(const ABaseClass&) = delete;
    virtual ~ABaseClass();

    AErrorHandler ErrorHandler;
};
