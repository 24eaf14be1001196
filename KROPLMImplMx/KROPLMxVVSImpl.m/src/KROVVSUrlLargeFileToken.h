// The LFInfo token, the body of a "largefile" URL:
//   LFInfo(<unix working>,<unix staging>,<windows working>,<windows staging>,<relative path>)
// Every "\" of every field is written as "/"; the fields are neither quoted nor escaped,
// so a "," in a root or a ")" in the path is read back wrongly (KROVVSUrlLargeFile).
#pragma once

#include "KROTypes.h"
#include "KROUnicodeString.h"
#include "LFRootDirWrapper.h"

// Appends the token made of the four roots of settings and relativePath to body.
// S_OK; E_OUTOFMEMORY with body untouched if memory runs out. Never throws.
HRESULT BuildLFInfoToken(LFRootDirWrapper& settings, const KROUnicodeString& relativePath,
                         KROUnicodeString& body);
