#pragma once
// Serialisation in the byte layout of the old framework's archives: little-
// endian integers, counted strings, element counts and class tags for
// serialisable objects with their schema numbers. One copy serves every
// program that reads or writes such records.
//
// Loading never trusts a length, count or index beyond the bytes that
// remain: a damaged archive raises CArchiveException, never a crash or an
// oversized allocation.
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The archive classes live in one shared library, so that every program and
// library that derives from them shares one copy.
#define PLATFORM_ARCHIVE_API __attribute__((visibility("default")))

namespace platform::archive {

class CArchive;
class CObject;

// Run-time class record of a serialisable class: its name, its schema and
// how to create an empty object of it when loading.
struct CRuntimeClass {
    const char* m_lpszClassName;
    uint16_t m_wSchema;
    CObject* (*m_pfnCreateObject)();
};

class PLATFORM_ARCHIVE_API CObject {
  public:
    virtual ~CObject();  // out of line: the vtable lives in the library
    virtual const CRuntimeClass* GetRuntimeClass() const = 0;
    virtual void Serialize(CArchive& ar) = 0;
};

class PLATFORM_ARCHIVE_API CArchiveException : public std::runtime_error {
  public:
    // Causes keep the framework's numbering.
    enum Cause {
        none = 0,
        generic = 1,
        readOnly = 2,
        endOfFile = 3,
        writeOnly = 4,
        badIndex = 5,
        badClass = 6,
        badSchema = 7,
    };
    CArchiveException(Cause cause, const std::string& what)
        : std::runtime_error(what), m_cause(cause) {}
    Cause m_cause;
};

class PLATFORM_ARCHIVE_API CArchive {
  public:
    enum Mode { store = 0, load = 1 };

    // A storing archive that collects its bytes in memory.
    CArchive();
    // A loading archive over `bytes`, which must outlive it.
    explicit CArchive(std::span<const uint8_t> bytes);

    bool IsStoring() const { return mode_ == store; }
    bool IsLoading() const { return mode_ == load; }

    // Storing: everything written so far.
    const std::vector<uint8_t>& Bytes() const { return out_; }
    // Loading: bytes not yet read.
    size_t Remaining() const { return in_.size() - pos_; }

    // Raw blocks.
    void Write(const void* data, size_t size);
    void Read(void* data, size_t size);  // the whole block or CArchiveException

    CArchive& operator<<(uint8_t v);
    CArchive& operator<<(uint16_t v);
    CArchive& operator<<(uint32_t v);
    CArchive& operator<<(int32_t v);
    CArchive& operator<<(uint64_t v);
    CArchive& operator>>(uint8_t& v);
    CArchive& operator>>(uint16_t& v);
    CArchive& operator>>(uint32_t& v);
    CArchive& operator>>(int32_t& v);
    CArchive& operator>>(uint64_t& v);

    // Counted strings: a byte length below 255, else 0xFF and a 16-bit
    // length below 0xFFFE, else 0xFF, 0xFFFF and a 32-bit length; then the
    // bytes without terminator. Bytes pass unchanged.
    void WriteString(std::string_view s);
    std::string ReadString();

    // Element counts: 16 bits, or 0xFFFF and 32 bits from 0xFFFF on.
    void WriteCount(uint32_t count);
    uint32_t ReadCount();

    // Objects with their class tags. A null object is the tag 0; an object
    // already written is a reference to its index.
    void WriteObject(const CObject* object);
    // Loads one object; its class must be `expected` (a stored schema other
    // than the class's is badSchema, another class badClass). A reference
    // to an object loaded before returns that object again; the caller owns
    // objects created here.
    CObject* ReadObject(const CRuntimeClass* expected);

  private:
    void need(size_t size) const;
    void writeClass(const CRuntimeClass* cls);

    Mode mode_;
    std::vector<uint8_t> out_;
    std::span<const uint8_t> in_;
    size_t pos_ = 0;

    // Index 0 is the null object; classes and objects share the numbering.
    uint32_t mapCount_ = 1;
    std::map<const void*, uint32_t> storeMap_;
    struct LoadEntry {
        const CRuntimeClass* cls = nullptr;  // set for class entries
        CObject* object = nullptr;           // set for object entries
    };
    std::vector<LoadEntry> loadArray_{LoadEntry{}};
};

// The framework's list of object pointers. It does not own its elements.
class PLATFORM_ARCHIVE_API CObList : public CObject {
  public:
    using iterator = std::list<CObject*>::iterator;
    using const_iterator = std::list<CObject*>::const_iterator;

    explicit CObList(int blockSize = 10) : blockSize_(blockSize) {}
    ~CObList() override;

    size_t GetCount() const { return items_.size(); }
    bool IsEmpty() const { return items_.empty(); }
    CObject* GetHead() const { return items_.empty() ? nullptr : items_.front(); }
    CObject* GetTail() const { return items_.empty() ? nullptr : items_.back(); }
    void AddTail(CObject* o) { items_.push_back(o); }
    void AddHead(CObject* o) { items_.push_front(o); }
    CObject* RemoveHead();
    void RemoveAt(iterator it) { items_.erase(it); }
    void RemoveAll() { items_.clear(); }
    iterator Find(const CObject* o);
    iterator begin() { return items_.begin(); }
    iterator end() { return items_.end(); }
    const_iterator begin() const { return items_.begin(); }
    const_iterator end() const { return items_.end(); }
    int BlockSize() const { return blockSize_; }

  protected:
    // The object-list form: the count, then each element as an object of
    // `elementClass`.
    void SerializeElements(CArchive& ar, const CRuntimeClass* elementClass);

  private:
    std::list<CObject*> items_;
    int blockSize_;
};

}  // namespace platform::archive
