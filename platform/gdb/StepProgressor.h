// Progress of lengthy work: a sink told the range and each step, which can ask the work to stop.
#pragma once

#include "platform/com/Unknown.h"

struct QUORVEL_API IStepProgressor : IUnknown {
    static constexpr IID iid = MakeGuid("{29D3B6DD-3917-11D2-AADF-00C04FA33C20}");
    virtual HRESULT put_MinRange(LONG min) = 0;
    virtual HRESULT put_MaxRange(LONG max) = 0;
    virtual HRESULT put_StepValue(LONG step) = 0;
    virtual HRESULT put_Position(LONG position) = 0;
    virtual HRESULT Step() = 0;
    // VARIANT_TRUE when the work is to stop.
    virtual HRESULT get_Cancelled(VARIANT_BOOL* cancelled) = 0;
};
