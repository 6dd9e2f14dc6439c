#pragma once
// String lists of the screening core.
//
// TFastStringList: an indexed list of byte strings whose exact-match lookup
// (IndexOf) hashes the string and walks a balanced tree of hash values and one
// chain, instead of scanning. Subclasses attach per-entry data by deriving from
// TFastStringListInfo and overriding NewInfo.
//
// TCustomIndexedStringList: a string list whose items each own an info object
// (created on demand); TStringStringList keeps a second string per item and
// sorts by it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

// The list errors of the string lists ("List index out of bounds (3)" ...).
class EStringListError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Raised when the entry array cannot grow at all.
class EStringListOutOfMemory : public std::bad_alloc {
  public:
    const char* what() const noexcept override {
        return "Could allocate space for new entry in TFastStringList";
    }
};

enum TDuplicates { dupIgnore = 0, dupAccept = 1, dupError = 2 };

// Case-insensitive order of sorted lists: Windows-1252 letters fold to capitals,
// then bytes compare as unsigned values. Independent of the process locale.
int CompareTextAnsi(std::string_view a, std::string_view b);

// h := h * 33 + byte, modulo 2^32.
uint32_t FastStringHash(std::string_view s);

class THashKeyAVLtreeNode;

class TFastStringListInfo {
  public:
    virtual ~TFastStringListInfo() = default;
    // Copies Text and Object; a subclass copies its own fields after calling this.
    virtual void Assign(const TFastStringListInfo& source);

    TFastStringListInfo* Next = nullptr;
    TFastStringListInfo* Prev = nullptr;
    THashKeyAVLtreeNode* Node = nullptr;
    uint32_t Hash = 0;
    int Index = -1;
    void* Object = nullptr;  // not owned
    std::string Text;
};

// One distinct hash value and the chain of entries that have it (owned).
class THashKeyAVLtreeNode {
  public:
    uint32_t Key = 0;
    TFastStringListInfo* Head = nullptr;
};

// The hash index: one node per distinct hash, ordered by the hash as an
// unsigned number, in a height-balanced search tree.
class THashKeyAVLtree {
  public:
    THashKeyAVLtree() = default;
    ~THashKeyAVLtree();
    THashKeyAVLtree(const THashKeyAVLtree&) = delete;
    THashKeyAVLtree& operator=(const THashKeyAVLtree&) = delete;

    // The node of `key`, created when missing (an existing key returns its node).
    THashKeyAVLtreeNode* Insert(uint32_t key);
    THashKeyAVLtreeNode* Find(uint32_t key) const;
    // Removes (and frees) the node of `key`; its chain must be empty.
    void Remove(uint32_t key);
    size_t NodeCount() const { return nodes_.size(); }
    // Frees every node and every entry of every chain.
    void Clear();

  private:
    std::map<uint32_t, THashKeyAVLtreeNode> nodes_;
};

class TFastStringList {
  public:
    TFastStringList();
    virtual ~TFastStringList();
    TFastStringList(const TFastStringList&) = delete;
    TFastStringList& operator=(const TFastStringList&) = delete;

    // --- the string-list interface ---
    std::string Get(int index) const;
    int GetCount() const { return count_; }
    int Count() const { return count_; }
    void* GetObject(int index) const;
    void PutObject(int index, void* object);
    void Put(int index, const std::string& s);
    // Replaces the whole list by the lines of `text`, separated by CR LF only.
    void SetTextStr(std::string_view text);
    // Every line followed by CR LF.
    std::string GetTextStr() const;
    int Add(const std::string& s);
    int AddObject(const std::string& s, void* object);
    void Clear();
    void Delete(int index);
    void Exchange(int index1, int index2);
    int IndexOf(std::string_view s) const;
    void Insert(int index, const std::string& s);
    void Move(int curIndex, int newIndex);
    bool Find(std::string_view s, int& index) const;

    bool Sorted() const { return sorted_; }
    TDuplicates Duplicates() const { return duplicates_; }
    void SetDuplicates(TDuplicates d) { duplicates_ = d; }
    int Capacity() const { return capacity_; }

    // Update brackets; the change notification fires when the last one closes.
    void BeginUpdate() { Changing(); }
    void EndUpdate() { Changed(); }
    std::function<void(TFastStringList&)> OnChange;

    // --- own virtual operations ---
    virtual int CompareStrings(std::string_view a, std::string_view b) const;
    virtual void InsertItem(int index, const std::string& s);
    virtual void SetSorted(bool value);
    virtual TFastStringListInfo* GetInfo(int index) const;
    virtual std::unique_ptr<TFastStringListInfo> NewInfo() const;
    virtual void Sort();
    using CompareFunc = std::function<int(const std::string& a, const std::string& b)>;
    virtual void CustomSort(const CompareFunc& compare);
    virtual void Changing();
    virtual void Changed();
    virtual void CopyInfoTo(int index, TFastStringListInfo& target) const;

    // Number of distinct hash values held (the size of the hash index).
    size_t HashNodeCount() const { return hashIndex_->NodeCount(); }
    // Entries whose text the last IndexOf compared (the length of one chain).
    size_t LastIndexOfProbes() const { return probes_.load(std::memory_order_relaxed); }

  private:
    void checkIndex(int index) const;
    [[noreturn]] static void indexError(int index);
    [[noreturn]] static void sortedError();
    void grow();
    void linkEntry(TFastStringListInfo* e);
    void unlinkEntry(TFastStringListInfo* e);
    void renumberFrom(int index);
    // Deletes the entry at index and re-inserts `s` at `index`, giving the
    // new entry the old one's object and subclass fields.
    void replaceEntry(int from, int to, const std::string& s);

    std::unique_ptr<THashKeyAVLtree> hashIndex_;
    std::vector<TFastStringListInfo*> entries_;  // size() == capacity_
    int capacity_ = 0;
    int count_ = 0;
    bool sorted_ = false;
    TDuplicates duplicates_ = dupIgnore;
    int updateCount_ = 0;
    mutable std::atomic<size_t> probes_{0};
};

// --- indexed string lists ---------------------------------------------------

class TCustomIndexedStringListInfo {
  public:
    virtual ~TCustomIndexedStringListInfo() = default;
    void* Object = nullptr;  // the user's object (not owned)
};

class TCustomIndexedStringList {
  public:
    TCustomIndexedStringList() = default;
    virtual ~TCustomIndexedStringList() = default;
    TCustomIndexedStringList(const TCustomIndexedStringList&) = delete;
    TCustomIndexedStringList& operator=(const TCustomIndexedStringList&) = delete;

    int Count() const { return static_cast<int>(items_.size()); }
    std::string Get(int index) const;
    void Put(int index, const std::string& s);
    int Add(const std::string& s);
    void Insert(int index, const std::string& s);
    void Delete(int index);
    void Exchange(int index1, int index2);
    void Clear();
    int IndexOf(std::string_view s) const;  // case-insensitive, as the platform's list
    void* GetObject(int index);
    void PutObject(int index, void* object);

    void BeginUpdate() { Changing(); }
    void EndUpdate() { Changed(); }
    std::function<void(TCustomIndexedStringList&)> OnChange;

    virtual TCustomIndexedStringListInfo* GetInfo(int index);
    using CompareFunc = std::function<int(int indexA, int indexB)>;
    virtual void CustomSortInfo(const CompareFunc& compare);
    virtual int CompareItems(int indexA, int indexB) = 0;
    virtual std::unique_ptr<TCustomIndexedStringListInfo> NewInfo() const;
    virtual void Sort();
    virtual void Changing();
    virtual void Changed();

  private:
    struct Item {
        std::string text;
        std::unique_ptr<TCustomIndexedStringListInfo> info;
    };
    void checkIndex(int index) const;
    void quickSort(int l, int r, const CompareFunc& compare);
    std::vector<Item> items_;
    int updateCount_ = 0;
};

class TStringStringListInfo : public TCustomIndexedStringListInfo {
  public:
    std::string Value;
};

class TStringStringList : public TCustomIndexedStringList {
  public:
    virtual std::string GetValue(int index);
    virtual void SetValue(int index, const std::string& value);
    void InsertPair(int index, const std::string& name, const std::string& value);

    int CompareItems(int indexA, int indexB) override;
    std::unique_ptr<TCustomIndexedStringListInfo> NewInfo() const override;
};

}  // namespace quorvane
