// A small stand-in for the OLE VARIANT: only the kinds that the process queries hand over.
#pragma once

using VARTYPE = unsigned short;
using BSTR = wchar_t*;

enum VARENUM : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_BSTR = 8,
};

// bstrVal is borrowed: whoever fills the variant keeps the text alive while it is read.
struct VARIANT {
  VARTYPE vt = VT_EMPTY;
  BSTR bstrVal = nullptr;
};
