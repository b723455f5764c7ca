// Names of the fields of an attachment table. The engine makes attachment tables with these
// names and readers find the fields by them. Every text is a plain identifier that needs no
// quoting in SQL and is no SQL keyword.
#pragma once

#include "platform/com/Types.h"

inline constexpr LPCOLESTR c_fnAttachmentTableAttachmentID = u"ATTACHMENTID";
inline constexpr LPCOLESTR c_fnAttachmentTableRelObjectID = u"REL_OBJECTID";
inline constexpr LPCOLESTR c_fnAttachmentTableContentType = u"CONTENT_TYPE";
inline constexpr LPCOLESTR c_fnAttachmentTableName = u"ATT_NAME";
inline constexpr LPCOLESTR c_fnAttachmentTableDataSize = u"DATA_SIZE";
inline constexpr LPCOLESTR c_fnAttachmentTableData = u"DATA";
// The optional fields, which an attachment table has only when it was made with them.
inline constexpr LPCOLESTR c_fnAttachmentTableKeywords = u"KEYWORDS";
inline constexpr LPCOLESTR c_fnAttachmentTableExifInfo = u"EXIF_INFO";
inline constexpr LPCOLESTR c_fnAttachmentTableTitle = u"TITLE";
inline constexpr LPCOLESTR c_fnAttachmentTableAltText = u"ALT_TEXT";
inline constexpr LPCOLESTR c_fnAttachmentTableCaption = u"CAPTION";
inline constexpr LPCOLESTR c_fnAttachmentTableCredit = u"CREDIT";
