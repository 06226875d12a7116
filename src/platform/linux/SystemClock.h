/*
 * Declares the clock that implements IClock with the standard library's clocks.
 */
#pragma once

#include "platform/IClock.h"

class SystemClock final : public IClock
{
public:
    uint32_t TickCount() const override;
    int64_t Now() const override;
};
