/*
 * Stores and loads integers, strings, counts and objects as a little-endian byte stream. An
 * archive gets one direction when it is built: storing appends to out_, loading moves pos_ through
 * in_, and a read or write in the wrong direction throws. Classes and objects share one numbering,
 * kept in storeMap_ when storing and as positions in loadArray_ when loading, and both sides must
 * hand out numbers in the same order or back references point at the wrong entry. Objects write
 * and read their own contents through Serialize, which may come back into the same archive for
 * nested objects.
 */
#include "platform/archive/archive.h"

#include <cstring>
#include <memory>

#include "platform/bytes/byte_order.h"

namespace platform::archive {

CObject::~CObject() = default;
CObList::~CObList() = default;

namespace {
constexpr uint16_t kNullTag = 0;
constexpr uint16_t kNewClassTag = 0xFFFF;
// The top bit of a tag marks a class, so 0x8003 means a new object of class number 3, while 0x0003
// refers to the object with number 3.
constexpr uint16_t kClassTag = 0x8000;
constexpr uint32_t kBigClassTag = 0x80000000u;
// This value announces a 32-bit tag behind it, for numbers that do not fit the short form.
constexpr uint16_t kBigObjectTag = 0x7FFF;
constexpr uint32_t kMaxMapCount = 0x3FFFFFFEu;
}  // namespace

CArchive::CArchive() : mode_(store) {}

CArchive::CArchive(std::span<const uint8_t> bytes) : mode_(load), in_(bytes) {}

void CArchive::need(size_t size) const {
    if (mode_ != load) throw CArchiveException(CArchiveException::writeOnly, "archive is storing");
    // The comparison is with the bytes left, because pos_ + size could overflow. With 10 bytes and
    // pos_ at 8, a request for 3 throws since only 2 remain.
    if (size > in_.size() - pos_)
        throw CArchiveException(CArchiveException::endOfFile, "archive ends early");
}

void CArchive::Write(const void* data, size_t size) {
    if (mode_ != store) throw CArchiveException(CArchiveException::readOnly, "archive is loading");
    const auto* p = static_cast<const uint8_t*>(data);
    out_.insert(out_.end(), p, p + size);
}

void CArchive::Read(void* data, size_t size) {
    need(size);
    // An empty read is skipped because the source pointer may be null, which memcpy does not allow
    // even for zero bytes.
    if (size) std::memcpy(data, in_.data() + pos_, size);
    pos_ += size;
}

namespace {
template <typename T>
void putLe(CArchive& ar, T v) {
    uint8_t b[sizeof(T)];
    if constexpr (sizeof(T) == 1) b[0] = v;
    if constexpr (sizeof(T) == 2) bytes::PutLe16(b, v);
    if constexpr (sizeof(T) == 4) bytes::PutLe32(b, v);
    if constexpr (sizeof(T) == 8) bytes::PutLe64(b, v);
    ar.Write(b, sizeof(T));
}
template <typename T>
T getLe(CArchive& ar) {
    uint8_t b[sizeof(T)];
    ar.Read(b, sizeof(T));
    if constexpr (sizeof(T) == 1) return b[0];
    if constexpr (sizeof(T) == 2) return bytes::GetLe16(b);
    if constexpr (sizeof(T) == 4) return bytes::GetLe32(b);
    if constexpr (sizeof(T) == 8) return bytes::GetLe64(b);
}
}  // namespace

CArchive& CArchive::operator<<(uint8_t v) {
    return putLe(*this, v), *this;
}
CArchive& CArchive::operator<<(uint16_t v) {
    return putLe(*this, v), *this;
}
CArchive& CArchive::operator<<(uint32_t v) {
    return putLe(*this, v), *this;
}
CArchive& CArchive::operator<<(int32_t v) {
    return putLe(*this, static_cast<uint32_t>(v)), *this;
}
CArchive& CArchive::operator<<(uint64_t v) {
    return putLe(*this, v), *this;
}
CArchive& CArchive::operator>>(uint8_t& v) {
    return v = getLe<uint8_t>(*this), *this;
}
CArchive& CArchive::operator>>(uint16_t& v) {
    return v = getLe<uint16_t>(*this), *this;
}
CArchive& CArchive::operator>>(uint32_t& v) {
    return v = getLe<uint32_t>(*this), *this;
}
CArchive& CArchive::operator>>(int32_t& v) {
    return v = static_cast<int32_t>(getLe<uint32_t>(*this)), *this;
}
CArchive& CArchive::operator>>(uint64_t& v) {
    return v = getLe<uint64_t>(*this), *this;
}

// The length prefix grows with the string: 254 is the single byte FE, 255 is FF FF 00, and 70000
// is FF FF FF followed by 70 11 01 00. A length of 0xFFFE also takes the longest form, because
// ReadString takes that 16-bit value as the mark of a wide string.
void CArchive::WriteString(std::string_view s) {
    const size_t n = s.size();
    if (n < 0xFF) {
        *this << static_cast<uint8_t>(n);
    } else if (n < 0xFFFE) {
        *this << static_cast<uint8_t>(0xFF) << static_cast<uint16_t>(n);
    } else {
        if (n > 0xFFFFFFFFu) throw CArchiveException(CArchiveException::generic, "string too long");
        *this << static_cast<uint8_t>(0xFF) << static_cast<uint16_t>(0xFFFF)
              << static_cast<uint32_t>(n);
    }
    Write(s.data(), n);
}

std::string CArchive::ReadString() {
    uint8_t b;
    *this >> b;
    uint32_t n = b;
    if (b == 0xFF) {
        uint16_t w;
        *this >> w;
        n = w;
        if (w == 0xFFFE)
            throw CArchiveException(CArchiveException::generic, "wide string in archive");
        if (w == 0xFFFF) *this >> n;
    }
    // This check comes before the string is built, so a false length throws instead of causing a
    // huge allocation.
    need(n);
    std::string s(reinterpret_cast<const char*>(in_.data() + pos_), n);
    pos_ += n;
    return s;
}

void CArchive::WriteCount(uint32_t count) {
    // 0xFFFF is the escape for the long form, so 65534 takes two bytes and 65535 already takes
    // six.
    if (count < 0xFFFF) {
        *this << static_cast<uint16_t>(count);
    } else {
        *this << static_cast<uint16_t>(0xFFFF) << count;
    }
}

uint32_t CArchive::ReadCount() {
    uint16_t w;
    *this >> w;
    if (w != 0xFFFF) return w;
    uint32_t n;
    *this >> n;
    return n;
}

void CArchive::writeClass(const CRuntimeClass* cls) {
    auto it = storeMap_.find(cls);
    if (it != storeMap_.end()) {
        // Number 0x7FFF must use the long form: combined with the class bit it would be 0xFFFF,
        // the tag of a new class.
        if (it->second < kBigObjectTag) {
            *this << static_cast<uint16_t>(kClassTag | it->second);
        } else {
            *this << kBigObjectTag << (kBigClassTag | it->second);
        }
        return;
    }
    if (mapCount_ >= kMaxMapCount)
        throw CArchiveException(CArchiveException::badIndex, "too many objects");
    const std::string_view name = cls->m_lpszClassName;
    *this << kNewClassTag << cls->m_wSchema << static_cast<uint16_t>(name.size());
    Write(name.data(), name.size());
    // The class takes its number after its name is written and before its object gets one. If the
    // next number is 5, the class becomes 5 and the object 6.
    storeMap_[cls] = mapCount_++;
}

void CArchive::WriteObject(const CObject* object) {
    if (!object) {
        *this << kNullTag;
        return;
    }
    auto it = storeMap_.find(object);
    if (it != storeMap_.end()) {
        if (it->second < kBigObjectTag) {
            *this << static_cast<uint16_t>(it->second);
        } else {
            *this << kBigObjectTag << it->second;
        }
        return;
    }
    writeClass(object->GetRuntimeClass());
    if (mapCount_ >= kMaxMapCount)
        throw CArchiveException(CArchiveException::badIndex, "too many objects");
    // The object is numbered before its contents are written, so a reference back to it from
    // inside becomes a number and not an endless recursion.
    storeMap_[object] = mapCount_++;
    const_cast<CObject*>(object)->Serialize(*this);
}

// A newly created object passes to the caller, who must free it. A back reference returns a
// pointer that was handed out before, so the caller must not free it a second time.
CObject* CArchive::ReadObject(const CRuntimeClass* expected) {
    uint16_t tag;
    *this >> tag;
    uint32_t obTag;
    if (tag == kBigObjectTag) {
        *this >> obTag;
    } else {
        // Moves the class bit from bit 15 to bit 31, so short and long tags are tested alike:
        // 0x8003 becomes 0x80000003. The new-class tag 0xFFFF also ends up with the class bit and
        // so passes the reference branch.
        obTag = (static_cast<uint32_t>(tag & kClassTag) << 16) | (tag & ~kClassTag);
    }

    if (!(obTag & kBigClassTag)) {
        // A reference to an object loaded before, or null.
        if (obTag == kNullTag) return nullptr;
        // The object is null in a class entry and in the entry of an object whose loading failed.
        if (obTag >= loadArray_.size() || !loadArray_[obTag].object)
            throw CArchiveException(CArchiveException::badIndex, "bad object reference");
        CObject* o = loadArray_[obTag].object;
        // The class must match exactly; an object of a derived class is refused too.
        if (o->GetRuntimeClass() != expected)
            throw CArchiveException(CArchiveException::badClass, "object of another class");
        return o;
    }

    const CRuntimeClass* cls = nullptr;
    if (tag == kNewClassTag) {
        uint16_t schema, len;
        *this >> schema >> len;
        need(len);
        std::string_view name(reinterpret_cast<const char*>(in_.data() + pos_), len);
        pos_ += len;
        if (name != expected->m_lpszClassName)
            throw CArchiveException(CArchiveException::badClass,
                                    "unexpected class " + std::string(name));
        if (schema != expected->m_wSchema)
            throw CArchiveException(
                CArchiveException::badSchema,
                "schema " + std::to_string(schema) + " of " + std::string(name));
        if (mapCount_ >= kMaxMapCount)
            throw CArchiveException(CArchiveException::badIndex, "too many objects");
        // The class entry goes in before the object's entry, in the order in which writeClass and
        // WriteObject number them.
        loadArray_.push_back(LoadEntry{expected, nullptr});
        ++mapCount_;
        cls = expected;
    } else {
        const uint32_t index = obTag & ~kBigClassTag;
        if (index == 0 || index >= loadArray_.size() || !loadArray_[index].cls)
            throw CArchiveException(CArchiveException::badIndex, "bad class reference");
        cls = loadArray_[index].cls;
        if (cls != expected)
            throw CArchiveException(CArchiveException::badClass, "object of another class");
    }

    std::unique_ptr<CObject> object(cls->m_pfnCreateObject());
    if (!object) throw CArchiveException(CArchiveException::generic, "cannot create object");
    const size_t slot = loadArray_.size();
    // The entry is made before the contents are read, so nested references to this object resolve
    // and nested objects get the numbers they had when stored.
    loadArray_.push_back(LoadEntry{nullptr, object.get()});
    ++mapCount_;
    try {
        object->Serialize(*this);
    } catch (...) {
        // The unique_ptr frees the object as the exception leaves, so its entry must not keep the
        // pointer.
        loadArray_[slot].object = nullptr;
        throw;
    }
    return object.release();
}

CObject* CObList::RemoveHead() {
    // Null means an empty list, but a null element gives the same result, so callers that drain a
    // list must test for emptiness separately.
    if (items_.empty()) return nullptr;
    CObject* o = items_.front();
    items_.pop_front();
    return o;
}

CObList::iterator CObList::Find(const CObject* o) {
    for (auto it = items_.begin(); it != items_.end(); ++it)
        if (*it == o) return it;
    return items_.end();
}

// Loading appends to what the list already holds. When it throws, the elements read so far stay in
// the list for its owner to free.
void CObList::SerializeElements(CArchive& ar, const CRuntimeClass* elementClass) {
    if (ar.IsStoring()) {
        ar.WriteCount(static_cast<uint32_t>(items_.size()));
        for (CObject* o : items_) ar.WriteObject(o);
        return;
    }
    const uint32_t count = ar.ReadCount();
    // Every element takes at least its two-byte tag.
    if (count > ar.Remaining() / 2)
        throw CArchiveException(CArchiveException::endOfFile, "count beyond the archive");
    for (uint32_t i = 0; i < count; ++i) {
        CObject* o = ar.ReadObject(elementClass);
        // A second reference to one element would leave the list holding it
        // twice; nothing this layer writes does that.
        if (o && Find(o) != items_.end())
            throw CArchiveException(CArchiveException::badIndex, "element stored twice");
        items_.push_back(o);
    }
}

}  // namespace platform::archive
