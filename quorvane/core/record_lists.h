#pragma once
// Lists of fixed-size plain records. Each record lives in its own zero-filled
// block of the size the subclass declares; the list copies records in and out,
// compares and sorts them through virtual operations, and reports every change
// through one change event, held back inside nesting update brackets.
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

namespace quorvane {

// Index and count errors of the record lists ("List index out of bounds (3)").
class EListError : public std::out_of_range {
  public:
    using std::out_of_range::out_of_range;
};

// Assign between lists whose records differ in size.
class ERuntimeTypeError : public std::runtime_error {
  public:
    ERuntimeTypeError() : std::runtime_error("runtime type error") {}
};

class TRecordList {
  public:
    TRecordList() = default;
    virtual ~TRecordList();
    TRecordList(const TRecordList&) = delete;
    TRecordList& operator=(const TRecordList&) = delete;

    // --- virtual operations ---
    virtual void Changed();
    virtual int RecordSize() const = 0;
    virtual void CopyRecord(const void* source, void* destination) const;
    virtual int CompareRecords(const void* a, const void* b) const;
    virtual bool RecordsEqual(const void* a, const void* b) const;
    virtual std::unique_ptr<uint8_t[]> NewRecord() const;
    virtual void Delete(int index);
    virtual bool Equals(const TRecordList& other) const;
    virtual void Clear();

    // --- other operations ---
    int Count() const { return static_cast<int>(items_.size()); }
    void SetCount(int count);
    int Add(const void* record);
    void Insert(int index, const void* record);
    void Assign(const TRecordList& source);
    void Sort(bool descending);
    bool Descending() const { return descending_; }
    void BeginUpdate() { ++updateDepth_; }
    void EndUpdate(bool discardChange);
    int32_t GetInteger(int index) const;
    void PutInteger(int index, int32_t value);

    // The record block at index, read and written in place (call Changed after
    // changing it).
    void* Item(int index);
    const void* Item(int index) const;
    template <class T>
    T& At(int index) {
        return *static_cast<T*>(Item(index));
    }

    // The record size taken from RecordSize on first use.
    int Size() const;

    std::function<void(TRecordList& sender)> OnChange;
    bool ChangePending() const { return changePending_; }
    int UpdateDepth() const { return updateDepth_; }

  private:
    void checkIndex(int index) const;
    void quickSort(int l, int r, int sign);

    std::vector<std::unique_ptr<uint8_t[]>> items_;
    mutable int recordSize_ = -1;
    bool descending_ = false;
    bool changePending_ = false;
    int updateDepth_ = 0;
};

class TIntegerList : public TRecordList {
  public:
    int RecordSize() const override { return 4; }
    int CompareRecords(const void* a, const void* b) const override;
    void CopyRecord(const void* source, void* destination) const override;
    int Add(int32_t value);
    void Insert(int index, int32_t value);
    void Assign(const TIntegerList& source) { TRecordList::Assign(source); }
    using TRecordList::Add;
    using TRecordList::Insert;
};

// A list whose records are objects of class T built in their blocks: the
// list constructs, copies (by assignment) and destroys them itself.
template <class T>
class TObjectRecordList : public TRecordList {
  public:
    ~TObjectRecordList() override {
        // The base frees the blocks without asking; the objects go first.
        for (int i = 0; i < Count(); ++i) Record(i).~T();
    }
    int RecordSize() const override { return static_cast<int>(sizeof(T)); }
    void CopyRecord(const void* source, void* destination) const override {
        *static_cast<T*>(destination) = *static_cast<const T*>(source);
    }
    std::unique_ptr<uint8_t[]> NewRecord() const override {
        auto block = TRecordList::NewRecord();
        new (block.get()) T();
        return block;
    }
    void Delete(int index) override {
        Record(index).~T();
        TRecordList::Delete(index);
    }
    T& Record(int index) { return *static_cast<T*>(Item(index)); }
    const T& Record(int index) const { return *static_cast<const T*>(Item(index)); }
};

}  // namespace quorvane
