// Basic types of the system framework: result codes, interface identifiers.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>

using HRESULT = std::int32_t;
using ULONG = std::uint32_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
constexpr HRESULT STG_E_FILENOTFOUND = static_cast<HRESULT>(0x80030002u);
constexpr HRESULT STG_E_ACCESSDENIED = static_cast<HRESULT>(0x80030005u);
constexpr HRESULT STG_E_INVALIDHANDLE = static_cast<HRESULT>(0x80030006u);
constexpr HRESULT STG_E_WRITEFAULT = static_cast<HRESULT>(0x8003001Du);
constexpr HRESULT STG_E_READFAULT = static_cast<HRESULT>(0x8003001Eu);
constexpr HRESULT STG_E_MEDIUMFULL = static_cast<HRESULT>(0x80030070u);
constexpr HRESULT STG_E_INVALIDFUNCTION = static_cast<HRESULT>(0x80030001u);
constexpr HRESULT STG_E_UNIMPLEMENTEDFUNCTION = static_cast<HRESULT>(0x800300FEu);
constexpr HRESULT STG_E_LOCKVIOLATION = static_cast<HRESULT>(0x80030021u);
// A name that must not be replaced is taken already.
constexpr HRESULT STG_E_FILEALREADYEXISTS = static_cast<HRESULT>(0x80030050u);
// Codes of the file-server client's stores.
// The bytes of a stream do not add up to the size it is committed with; nothing stored.
constexpr HRESULT KRO_E_ZUB_SIZE_MISMATCH = static_cast<HRESULT>(0x80040201u);
// The MD5 of a stream's bytes is not the one it is committed with; nothing stored.
constexpr HRESULT KRO_E_ZUB_CHECKSUM_MISMATCH = static_cast<HRESULT>(0x80040202u);
// The stored bytes of a stream are damaged: they no longer have the size or MD5 recorded
// when the stream was stored, or the record itself is lost. Retrying cannot help.
constexpr HRESULT KRO_E_ZUB_STREAM_DAMAGED = static_cast<HRESULT>(0x80040203u);
// The store itself is missing (a local store's folder does not exist: a disk not
// mounted, a folder deleted); nothing was read or written.
constexpr HRESULT KRO_E_ZUB_STORE_MISSING = static_cast<HRESULT>(0x80040204u);
// What a store reached over a network brings. The store did not answer in time; the
// request may or may not have taken effect, so a write is sent again whole.
constexpr HRESULT KRO_E_ZUB_TIMEOUT = static_cast<HRESULT>(0x80040205u);
// The store's host refused or dropped the connection (nothing listens, or it went away).
constexpr HRESULT KRO_E_ZUB_REFUSED = static_cast<HRESULT>(0x80040206u);
// The store did not accept this host's credential (missing, wrong or revoked); a ticket
// refused for its own claims stays E_ACCESSDENIED.
constexpr HRESULT KRO_E_ZUB_AUTHENTICATION = static_cast<HRESULT>(0x80040207u);
// A passing failure of the store (busy, restarting): the same request may succeed later.
constexpr HRESULT KRO_E_ZUB_RETRYABLE = static_cast<HRESULT>(0x80040208u);
// The connection lacks an optional capability (adopting a staged file, a local path).
constexpr HRESULT KRO_E_ZUB_NOT_SUPPORTED = static_cast<HRESULT>(0x80040209u);

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// A 128-bit interface or class identifier, laid out as in COM.
struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];

  friend bool operator==(const GUID& a, const GUID& b) {
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
  }
};
using IID = GUID;

template <>
struct std::hash<GUID> {
  std::size_t operator()(const GUID& g) const noexcept {
    std::uint64_t lo, hi;
    std::memcpy(&lo, &g, 8);
    std::memcpy(&hi, reinterpret_cast<const char*>(&g) + 8, 8);
    return std::hash<std::uint64_t>{}(lo ^ (hi * 0x9E3779B97F4A7C15ull));
  }
};
