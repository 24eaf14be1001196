/*
 * Owns the class descriptions and hands out plain pointers to them, creating each on first request
 * under om_guard(). Named classes live in a map, and adaptor classes in a separate list searched
 * by IID and implementation, so Find never returns an adaptor description. Failures, such as
 * running out of memory, give null.
 */
#include "KROMetaClassRegistry.h"

#include <cstdint>
#include <mutex>

#include "KROObjectModelerInternals.h"

namespace {

// 64-bit FNV-1a over the bytes up to the terminating null; the multiplication is meant to wrap.
// Different seeds give different hashes of one text.
std::uint64_t Fnv1a(const char* text, std::uint64_t seed) {
  std::uint64_t h = seed;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    h ^= *p;
    h *= 0x100000001b3ull;
  }
  return h;
}

const char* OrEmpty(const char* text) { return text ? text : ""; }

}  // namespace

KROMetaClassRegistry& KROMetaClassRegistry::Instance() {
  // Never destroyed: descriptions must outlive every static destructor that may use one.
  static KROMetaClassRegistry* registry = new KROMetaClassRegistry();
  return *registry;
}

IID KROMetaClassRegistry::IdentifierFromName(const char* name) {
  const std::uint64_t high = Fnv1a(OrEmpty(name), 0xcbf29ce484222325ull);
  const std::uint64_t low = Fnv1a(OrEmpty(name), 0x84222325cbf29ce4ull);
  IID id{};
  // Bits 12 to 15 of high are dropped for the version nibble. A high of 0xcbf29ce484222325 gives
  // Data1 0xcbf29ce4, Data2 0x8422 and Data3 0x8325.
  id.Data1 = static_cast<std::uint32_t>(high >> 32);
  id.Data2 = static_cast<std::uint16_t>(high >> 16);
  // Version nibble 8 (vendor-defined), so these never look like random UUIDs.
  id.Data3 = static_cast<std::uint16_t>((high & 0x0fffu) | 0x8000u);
  // Lowest byte first by shifting, so the identifier does not depend on the machine's byte order.
  for (int i = 0; i < 8; ++i) id.Data4[i] = static_cast<std::uint8_t>(low >> (8 * i));
  return id;
}

const KROMetaClass* KROMetaClassRegistry::Retrieve(const char* name, int kind,
                                                   const KROMetaClass* base,
                                                   const char* extendedClassName,
                                                   const char* framework, std::size_t objectSize,
                                                   const IID* classId) {
  if (!name) return nullptr;
  // LazyMetaObject already holds this guard while its create function runs, so the lock has to be
  // recursive.
  std::lock_guard<std::recursive_mutex> guard(obr::internal::om_guard());
  try {
    auto it = _byName.find(name);
    if (it != _byName.end()) return it->second.get();
    const char* extended = extendedClassName && *extendedClassName ? extendedClassName : "KROnull";
    auto meta =
        std::make_unique<KROMetaClass>(name, kind, base, extended, OrEmpty(framework), objectSize,
                                       classId ? *classId : IdentifierFromName(name));
    // Taken before the move, which leaves meta empty. The description itself stays at this address
    // when the map grows.
    const KROMetaClass* result = meta.get();
    _byName.emplace(name, std::move(meta));
    return result;
  } catch (...) {
    return nullptr;
  }
}

const KROMetaClass* KROMetaClassRegistry::RetrieveAdaptor(const IID& iid, const char* interfaceName,
                                                          const KROMetaClass* interfaceMeta,
                                                          const KROMetaClass* implementationMeta,
                                                          int kind) {
  std::lock_guard<std::recursive_mutex> guard(obr::internal::om_guard());
  try {
    for (const auto& adaptor : _adaptors) {
      // The IID alone is not enough: two implementations serving one interface need separate
      // descriptions, though both carry the interface's name.
      if (adaptor->ClassId() == iid && adaptor->ImplementationMeta() == implementationMeta)
        return adaptor.get();
    }
    const char* name = interfaceName ? interfaceName : (interfaceMeta ? interfaceMeta->Name() : "");
    auto meta = std::make_unique<KROMetaClass>(
        name, kind, interfaceMeta, "KROnull",
        implementationMeta ? implementationMeta->Framework() : "", 0, iid);
    // Must be set before the description is shared, since the search above compares
    // ImplementationMeta().
    meta->SetAdaptorTargets(interfaceMeta, implementationMeta);
    _adaptors.push_back(std::move(meta));
    return _adaptors.back().get();
  } catch (...) {
    return nullptr;
  }
}

const KROMetaClass* KROMetaClassRegistry::Find(const char* name) const {
  if (!name) return nullptr;
  std::lock_guard<std::recursive_mutex> guard(obr::internal::om_guard());
  try {
    auto it = _byName.find(name);
    return it == _byName.end() ? nullptr : it->second.get();
  } catch (...) {
    return nullptr;
  }
}
