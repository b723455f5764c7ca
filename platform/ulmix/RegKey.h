// CRegKey: registry keys read from the settings file (Settings.h). A key is the section
// named by its root and path, e.g. the values of HKEY_CURRENT_USER's
// "Software\TAVO\Replication" are the keys of the section
//   [HKEY_CURRENT_USER\Software\TAVO\Replication]
// Root, path and value names compare without regard to case, as in the registry; a key
// exists when its section does or when a section lies below it. Nothing writes the
// registry, so every access mask may open a key.
//
// Value types follow from the text: a value that reads as a number (decimal, or 0x and
// hex digits) serves QueryDWORDValue when it fits 32 bits (negative decimals give their
// two's complement) and QueryQWORDValue when it fits 64 bits; every value serves
// QueryStringValue. A value of the wrong type gives ERROR_INVALID_DATA and leaves the
// out-parameter as it was; a missing key or value gives ERROR_FILE_NOT_FOUND.
#pragma once

#include <string>

#include "platform/com/Types.h"

struct HKEY__;
using HKEY = HKEY__*;
using REGSAM = DWORD;

inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000000u));
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u));
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u));
inline HKEY const HKEY_USERS = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000003u));

inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

// Win32 error codes answered by the registry and file calls.
inline constexpr LONG ERROR_SUCCESS = 0;
inline constexpr LONG ERROR_FILE_NOT_FOUND = 2;
inline constexpr LONG ERROR_PATH_NOT_FOUND = 3;
inline constexpr LONG ERROR_ACCESS_DENIED = 5;
inline constexpr LONG ERROR_INVALID_HANDLE = 6;
inline constexpr LONG ERROR_INVALID_DATA = 13;
inline constexpr LONG ERROR_INVALID_PARAMETER = 87;
inline constexpr LONG ERROR_MORE_DATA = 234;

class QUORVEL_API CRegKey {
public:
    CRegKey() = default;
    ~CRegKey() = default;
    CRegKey(const CRegKey&) = default;
    CRegKey& operator=(const CRegKey&) = default;

    // Opens root\subkey. ERROR_INVALID_HANDLE for an unknown root, ERROR_INVALID_PARAMETER
    // for a null subkey, ERROR_FILE_NOT_FOUND when the key does not exist.
    LONG Open(HKEY root, const OLECHAR* subkey, REGSAM access = KEY_READ | KEY_WRITE);
    LONG Close();
    bool IsOpen() const { return m_open; }

    LONG QueryDWORDValue(const OLECHAR* name, DWORD& value) const;
    LONG QueryQWORDValue(const OLECHAR* name, ULONGLONG& value) const;
    // chars: in, the buffer's room in units including the terminating zero; out, the units
    // written including it, or the room needed. A null buffer asks for the room only.
    // ERROR_MORE_DATA when the buffer is too small (nothing is written then).
    LONG QueryStringValue(const OLECHAR* name, OLECHAR* buffer, ULONG* chars) const;
    // The older form of QueryDWORDValue.
    LONG QueryValue(DWORD& value, const OLECHAR* name) const { return QueryDWORDValue(name, value); }

private:
    LONG Read(const OLECHAR* name, std::u16string& text) const;
    std::u16string m_section;
    bool m_open = false;
};
