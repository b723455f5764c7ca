/*
 * Holds the destructors of two value classes and the member-by-member copying of the multi-part
 * string list, which also serves where it is moved from.
 */
#include "frame/ReplicationValues.h"

JSONHandlerHelpersGDB::~JSONHandlerHelpersGDB() = default;

MultiPartStringList::MultiPartStringList(const MultiPartStringList& other)
    : m_value(other.m_value), m_text(other.m_text), m_list(other.m_list) {}

// The numbers and texts can be assigned to themselves, so the test for self-assignment spares just
// the list.
MultiPartStringList& MultiPartStringList::operator=(const MultiPartStringList& other) {
    m_value = other.m_value;
    m_text = other.m_text;
    if (this != &other) m_list = other.m_list;
    return *this;
}

MultiPartStringList::~MultiPartStringList() = default;
