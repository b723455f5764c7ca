// Step progressors: what a lengthy operation reports its progress to, and asks whether it
// should stop. The operation sets a range and a step value, then steps; each step moves the
// position by the step value (a position may run past the range's maximum).
#pragma once

#include "platform/com/Unknown.h"

// Writes the progress to standard error, a few lines a second at most: the first step
// after the message or range was set, then at most one line in a quarter of a second, and
// the step that reaches the maximum. A line reads "<message>: <position> of <maximum>
// (<percent>%)", or "<message>: <position>" for a range without extent (an operation that
// does not know how far it goes). It is never cancelled.
QUORVEL_API inline constexpr CLSID CLSID_ConsoleStepProgressor = MakeGuid("{0AD505A5-64AD-4A5C-B7A3-4A7283F9722A}");

struct QUORVEL_API IStepProgressor : IUnknown {
    static constexpr IID iid = MakeGuid("{29D3B6DD-3917-11D2-AADF-00C04FA33C20}");
    // The text shown with the progress. A transfer of several tables names each table here
    // before it writes the table's rows.
    virtual HRESULT put_Message(LPCOLESTR message) = 0;
    virtual HRESULT get_MinRange(LONG* value) = 0;
    virtual HRESULT put_MinRange(LONG value) = 0;
    virtual HRESULT get_MaxRange(LONG* value) = 0;
    virtual HRESULT put_MaxRange(LONG value) = 0;
    virtual HRESULT get_Position(LONG* value) = 0;
    virtual HRESULT put_Position(LONG value) = 0;
    virtual HRESULT get_StepValue(LONG* value) = 0;
    virtual HRESULT put_StepValue(LONG value) = 0;
    // Moves the position by the step value.
    virtual HRESULT Step() = 0;
    // VARIANT_TRUE once the user asked to stop the operation.
    virtual HRESULT get_Cancelled(VARIANT_BOOL* cancelled) = 0;
};
