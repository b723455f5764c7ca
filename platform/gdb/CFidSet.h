// A holder of one FID set for code that combines sets as values: a union replaces the held
// set by a new one and changes no set, so holders may share their sets freely.
#pragma once

#include "platform/gdb/FidSet.h"

class QUORVEL_API CFidSet {
public:
    CFidSet() noexcept = default;
    // Holds a reference to the set (null: holds none).
    explicit CFidSet(IFIDSet* set) noexcept;
    // Copies share the set, each with its own reference.
    CFidSet(const CFidSet& other) noexcept;
    CFidSet& operator=(const CFidSet& other) noexcept;
    // Releases the held set, if any, and clears the pointer.
    ~CFidSet();

    // The held set (no reference added); null when none.
    IFIDSet* Get() const noexcept { return m_set; }

    // The union with other: the held set becomes a new set of its ids, in their order, then
    // other's ids that it lacks (IFIDSetOperator::Union of the held set; E_NOINTERFACE for
    // a set without it). A holder of no set takes other itself; a null other changes
    // nothing. A failure is returned and the holder keeps its set.
    HRESULT Union(IFIDSet* other);
    // Union, throwing std::bad_alloc when memory runs out and std::runtime_error for
    // another failure (the holder keeps its set).
    CFidSet& operator+=(IFIDSet* other);
    CFidSet& operator+=(const CFidSet& other) { return *this += other.m_set; }

    // The number of ids in the held set: 0 for none, -1 when the set cannot tell.
    LONGLONG Count() const noexcept;

private:
    IFIDSet* m_set = nullptr;
};
