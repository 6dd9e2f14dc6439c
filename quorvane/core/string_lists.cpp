/*
 * Both kinds of string list here count open Changing brackets and call OnChange when Changed finds
 * the count at zero, so nested edits report once. TFastStringList reaches its entries two ways: a
 * position array serves indexing and sorting, a hash index serves exact lookup, and InsertItem and
 * Delete keep the two in step. The hash index owns the entries; the array merely points at them.
 * TCustomIndexedStringList holds its items by value and creates an info object when one is first
 * asked for, which is where TStringStringList keeps the string it sorts by.
 */
#include "quorvane/core/string_lists.h"

#include <algorithm>

#include "platform/scope/scope_guard.h"

namespace quorvane {

namespace {

// Windows-1252 capital of a byte (ASCII and the accented letters).
unsigned char upperAnsi(unsigned char c) {
    if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 32);
    // 0xF7 is the division sign; without the exception it would fold to 0xD7, the multiplication
    // sign. 0xFF is left to the switch, since 32 less would give 0xDF, the sharp s.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 32);
    switch (c) {
        case 0x9A:
            return 0x8A;  // s caron
        case 0x9C:
            return 0x8C;  // oe
        case 0x9E:
            return 0x8E;  // z caron
        case 0xFF:
            return 0x9F;  // y diaeresis
        default:
            return c;
    }
}

// Accented letters pass through unchanged, so unlike with upperAnsi their two cases stay
// different.
unsigned char upperAscii(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c;
}

int compareTextAscii(std::string_view a, std::string_view b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        int d = upperAscii(static_cast<unsigned char>(a[i])) -
                upperAscii(static_cast<unsigned char>(b[i]));
        if (d != 0) return d;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

std::string indexMessage(int index) {
    return "List index out of bounds (" + std::to_string(index) + ")";
}

}  // namespace

int CompareTextAnsi(std::string_view a, std::string_view b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        int d = upperAnsi(static_cast<unsigned char>(a[i])) -
                upperAnsi(static_cast<unsigned char>(b[i]));
        if (d != 0) return d;
    }
    // When the common part is equal the shorter text comes first, so "ab" sorts before "ABC".
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

uint32_t FastStringHash(std::string_view s) {
    uint32_t h = 0;
    // "ab" gives 97 * 33 + 98 = 3299. Different texts can share a hash ("aB" and "b!" both give
    // 3267), so a hash match still needs a text comparison.
    for (unsigned char c : s) h = h * 33u + c;
    return h;
}

// Hash, Index and the chain links are not copied, since they describe the target's own place in
// its list.
void TFastStringListInfo::Assign(const TFastStringListInfo& source) {
    Text = source.Text;
    Object = source.Object;
}

// --- hash index ---------------------------------------------------------------

THashKeyAVLtree::~THashKeyAVLtree() {
    Clear();
}

THashKeyAVLtreeNode* THashKeyAVLtree::Insert(uint32_t key) {
    // std::map never moves its nodes, so the returned pointer, which entries keep in Node, stays
    // valid until the key is removed.
    auto [it, inserted] = nodes_.try_emplace(key);
    if (inserted) it->second.Key = key;
    return &it->second;
}

THashKeyAVLtreeNode* THashKeyAVLtree::Find(uint32_t key) const {
    auto it = nodes_.find(key);
    return it == nodes_.end() ? nullptr : const_cast<THashKeyAVLtreeNode*>(&it->second);
}

void THashKeyAVLtree::Remove(uint32_t key) {
    nodes_.erase(key);
}

void THashKeyAVLtree::Clear() {
    for (auto& [key, node] : nodes_) {
        TFastStringListInfo* e = node.Head;
        while (e) {
            TFastStringListInfo* next = e->Next;
            delete e;
            e = next;
        }
        node.Head = nullptr;
    }
    nodes_.clear();
}

// --- TFastStringList ----------------------------------------------------------

TFastStringList::TFastStringList() : hashIndex_(std::make_unique<THashKeyAVLtree>()) {
    entries_.assign(10, nullptr);
    capacity_ = 10;
}

TFastStringList::~TFastStringList() = default;  // the hash index frees the entries

void TFastStringList::indexError(int index) {
    throw EStringListError(indexMessage(index));
}

void TFastStringList::sortedError() {
    throw EStringListError("Operation not allowed on sorted string list");
}

void TFastStringList::checkIndex(int index) const {
    if (index < 0 || index >= count_) indexError(index);
}

std::string TFastStringList::Get(int index) const {
    checkIndex(index);
    return entries_[index]->Text;
}

void* TFastStringList::GetObject(int index) const {
    checkIndex(index);
    return entries_[index]->Object;
}

void TFastStringList::PutObject(int index, void* object) {
    checkIndex(index);
    Changing();
    entries_[index]->Object = object;
    Changed();
}

// The pointer survives sorting and Exchange, but not Put or a Move to another position, which
// delete the entry and build a new one.
TFastStringListInfo* TFastStringList::GetInfo(int index) const {
    checkIndex(index);
    return entries_[index];
}

std::unique_ptr<TFastStringListInfo> TFastStringList::NewInfo() const {
    return std::make_unique<TFastStringListInfo>();
}

void TFastStringList::CopyInfoTo(int index, TFastStringListInfo& target) const {
    target.Assign(*GetInfo(index));
}

int TFastStringList::CompareStrings(std::string_view a, std::string_view b) const {
    return CompareTextAnsi(a, b);
}

void TFastStringList::Changing() {
    ++updateCount_;
}

void TFastStringList::Changed() {
    if (updateCount_ > 0) --updateCount_;
    if (updateCount_ == 0 && OnChange) OnChange(*this);
}

void TFastStringList::grow() {
    // Doubles the array (10, 20, 40) and halves the step after each failure: from 40 it tries 40,
    // 20, 10, 5, 2 and 1 more slots before giving up. A failed resize leaves the array as it was.
    int delta = capacity_ > 0 ? capacity_ : 10;
    while (delta > 0) {
        try {
            entries_.resize(static_cast<size_t>(capacity_) + static_cast<size_t>(delta), nullptr);
            capacity_ += delta;
            return;
        } catch (const std::bad_alloc&) {
            delta /= 2;
        } catch (const std::length_error&) {
            delta /= 2;
        }
    }
    throw EStringListOutOfMemory();
}

// InsertItem has already created the node, so Insert just finds it here and allocates nothing.
void TFastStringList::linkEntry(TFastStringListInfo* e) {
    THashKeyAVLtreeNode* node = hashIndex_->Insert(e->Hash);
    e->Node = node;
    e->Prev = nullptr;
    e->Next = node->Head;
    if (node->Head) node->Head->Prev = e;
    node->Head = e;
}

void TFastStringList::unlinkEntry(TFastStringListInfo* e) {
    THashKeyAVLtreeNode* node = e->Node;
    if (e->Prev) {
        e->Prev->Next = e->Next;
    } else {
        node->Head = e->Next;
    }
    if (e->Next) e->Next->Prev = e->Prev;
    e->Next = e->Prev = nullptr;
    e->Node = nullptr;
    // A node whose chain is empty is dropped, so the index holds no hash without entries. The
    // entry's Node was cleared above because the node is freed here.
    if (!node->Head) hashIndex_->Remove(node->Key);
}

// IndexOf answers from the stored Index, so any shift of entries must be followed by this call.
void TFastStringList::renumberFrom(int index) {
    for (int i = index; i < count_; ++i) entries_[i]->Index = i;
}

void TFastStringList::InsertItem(int index, const std::string& s) {
    std::unique_ptr<TFastStringListInfo> e = NewInfo();
    e->Index = index;
    e->Text = s;
    e->Hash = FastStringHash(s);
    Changing();
    // Closes the bracket on every way out, also when grow throws. On success it runs after
    // linkEntry, so OnChange sees a complete list.
    const platform::scope::ScopeGuard ended([&] { Changed(); });
    if (count_ == capacity_) grow();
    // Make sure the hash node exists before the list changes, so a failure
    // leaves the list as it was.
    hashIndex_->Insert(e->Hash);
    // The check above guarantees a free slot at count_. Inserting at 1 into [a, b, c] moves b and
    // c to slots 2 and 3.
    std::move_backward(entries_.begin() + index, entries_.begin() + count_,
                       entries_.begin() + count_ + 1);
    // From here until linkEntry the entry has no owner, so no step in between may throw.
    TFastStringListInfo* raw = e.release();
    entries_[index] = raw;
    ++count_;
    renumberFrom(index + 1);
    linkEntry(raw);
}

int TFastStringList::Add(const std::string& s) {
    int index = count_;
    if (sorted_) {
        // Find supplies the insertion point or, on a match, the first equal entry. Equality is
        // that of CompareStrings, so by default "Foo" is a duplicate of "foo".
        if (Find(s, index)) {
            switch (duplicates_) {
                case dupIgnore:
                    return index;
                case dupError:
                    throw EStringListError("String list does not allow duplicates");
                case dupAccept:
                    break;
            }
        }
    }
    InsertItem(index, s);
    return index;
}

int TFastStringList::AddObject(const std::string& s, void* object) {
    int index = Add(s);
    // On a sorted list with dupIgnore this may be an entry that was already there; its object is
    // then replaced.
    PutObject(index, object);
    return index;
}

void TFastStringList::Insert(int index, const std::string& s) {
    if (sorted_) sortedError();
    if (index < 0 || index > count_) indexError(index);
    InsertItem(index, s);
}

bool TFastStringList::Find(std::string_view s, int& index) const {
    if (!sorted_) throw EStringListError("Find() called on unsorted TFastStringList");
    // Lower bound: the first entry not ordered before s.
    int lo = 0, hi = count_;
    bool found = false;
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        int c = CompareStrings(entries_[mid]->Text, s);
        if (c < 0) {
            lo = mid + 1;
        } else {
            // The search continues to the left after a match, so the first of equal entries is
            // reported. For "c" in [a, c, c, e] it probes 2, 1 and 0 and ends at index 1.
            if (c == 0) found = true;
            hi = mid;
        }
    }
    // Set on a miss too, as the place where s belongs; count_ when s sorts after every entry.
    index = lo;
    return found;
}

int TFastStringList::IndexOf(std::string_view s) const {
    // The match is byte for byte even on a sorted list, where Find ignores case by default.
    THashKeyAVLtreeNode* node = hashIndex_->Find(FastStringHash(s));
    size_t probes = 0;
    int best = -1;
    if (node) {
        // The chain holds the newest entry first; of equal texts the one
        // nearest the top of the list wins.
        for (TFastStringListInfo* e = node->Head; e; e = e->Next) {
            ++probes;
            if (e->Text == s && (best < 0 || e->Index < best)) best = e->Index;
        }
    }
    // Atomic because this const method writes it, so simultaneous lookups do not race on the
    // counter.
    probes_.store(probes, std::memory_order_relaxed);
    return best;
}

void TFastStringList::Delete(int index) {
    checkIndex(index);
    Changing();
    TFastStringListInfo* e = entries_[index];
    std::move(entries_.begin() + index + 1, entries_.begin() + count_, entries_.begin() + index);
    --count_;
    entries_[count_] = nullptr;
    renumberFrom(index);
    // Must come before the delete, as the chain neighbours or the node still point at this entry.
    unlinkEntry(e);
    delete e;
    Changed();
}

void TFastStringList::Exchange(int index1, int index2) {
    checkIndex(index1);
    checkIndex(index2);
    Changing();
    std::swap(entries_[index1], entries_[index2]);
    entries_[index1]->Index = index1;
    entries_[index2]->Index = index2;
    Changed();
}

void TFastStringList::replaceEntry(int from, int to, const std::string& s) {
    std::unique_ptr<TFastStringListInfo> copy = NewInfo();
    // Saves the object and the subclass fields, since Delete frees the entry that holds them.
    copy->Assign(*entries_[from]);
    Delete(from);
    // The target position counts in the list without the old entry: moving 1 to 3 in [a, b, c, d]
    // leaves [a, c, d], and inserting at 3 gives [a, c, d, b].
    InsertItem(to, s);
    TFastStringListInfo* e = entries_[to];
    e->Assign(*copy);
    e->Text = s;  // Hash already belongs to s
}

void TFastStringList::Put(int index, const std::string& s) {
    if (sorted_) sortedError();
    checkIndex(index);
    Changing();
    const platform::scope::ScopeGuard ended([&] { Changed(); });
    replaceEntry(index, index, s);
}

void TFastStringList::Move(int curIndex, int newIndex) {
    checkIndex(curIndex);
    checkIndex(newIndex);
    if (curIndex == newIndex) return;
    if (sorted_) sortedError();
    Changing();
    const platform::scope::ScopeGuard ended([&] { Changed(); });
    // Must be a copy: replaceEntry takes a reference and frees the old entry before it uses the
    // text.
    std::string text = entries_[curIndex]->Text;
    replaceEntry(curIndex, newIndex, text);
}

void TFastStringList::Clear() {
    Changing();
    hashIndex_ = std::make_unique<THashKeyAVLtree>();  // the old index frees every entry
    entries_.assign(10, nullptr);
    capacity_ = 10;
    count_ = 0;
    Changed();
}

void TFastStringList::SetTextStr(std::string_view text) {
    Changing();
    // Clear and each Add nest inside this bracket, so loading many lines notifies at most once.
    const platform::scope::ScopeGuard ended([&] { Changed(); });
    Clear();
    size_t pos = 0;
    while (pos < text.size()) {
        // A lone CR or LF stays part of its line. Two CR LF pairs in a row give an empty line,
        // while one at the very end of the text adds none.
        size_t eol = text.find("\r\n", pos);
        if (eol == std::string_view::npos) {
            Add(std::string(text.substr(pos)));
            break;
        }
        Add(std::string(text.substr(pos, eol - pos)));
        pos = eol + 2;
    }
}

std::string TFastStringList::GetTextStr() const {
    std::string out;
    for (int i = 0; i < count_; ++i) {
        out += entries_[i]->Text;
        out += "\r\n";
    }
    return out;
}

void TFastStringList::SetSorted(bool value) {
    // Existing entries must be in order before the flag goes up, because Find then relies on it
    // for its binary search.
    if (value && !sorted_) Sort();
    sorted_ = value;
}

void TFastStringList::Sort() {
    bool was = sorted_;
    // CustomSort does nothing while the list is marked sorted, so the flag is lowered for the
    // call.
    sorted_ = false;
    CustomSort([this](const std::string& a, const std::string& b) { return CompareStrings(a, b); });
    sorted_ = was;
}

void TFastStringList::CustomSort(const CompareFunc& compare) {
    if (sorted_ || count_ < 2) return;
    Changing();
    // Only the pointers move, so hash chains stay intact and just Index needs renewing. Entries
    // that compare equal keep their order.
    std::stable_sort(entries_.begin(), entries_.begin() + count_,
                     [&](const TFastStringListInfo* a, const TFastStringListInfo* b) {
                         return compare(a->Text, b->Text) < 0;
                     });
    renumberFrom(0);
    Changed();
}

// --- TCustomIndexedStringList -------------------------------------------------

void TCustomIndexedStringList::checkIndex(int index) const {
    if (index < 0 || index >= Count()) throw EStringListError(indexMessage(index));
}

std::string TCustomIndexedStringList::Get(int index) const {
    checkIndex(index);
    return items_[index].text;
}

void TCustomIndexedStringList::Put(int index, const std::string& s) {
    checkIndex(index);
    Changing();
    items_[index].text = s;
    Changed();
}

int TCustomIndexedStringList::Add(const std::string& s) {
    int index = Count();
    Insert(index, s);
    return index;
}

void TCustomIndexedStringList::Insert(int index, const std::string& s) {
    if (index < 0 || index > Count()) throw EStringListError(indexMessage(index));
    Changing();
    items_.insert(items_.begin() + index, Item{s, nullptr});
    Changed();
}

void TCustomIndexedStringList::Delete(int index) {
    checkIndex(index);
    Changing();
    items_.erase(items_.begin() + index);
    Changed();
}

void TCustomIndexedStringList::Exchange(int index1, int index2) {
    checkIndex(index1);
    checkIndex(index2);
    Changing();
    std::swap(items_[index1], items_[index2]);
    Changed();
}

void TCustomIndexedStringList::Clear() {
    // Clearing an empty list sends no notification.
    if (items_.empty()) return;
    Changing();
    items_.clear();
    Changed();
}

int TCustomIndexedStringList::IndexOf(std::string_view s) const {
    for (int i = 0; i < Count(); ++i) {
        // Scans from the top, so the first match wins; only ASCII letters are folded.
        if (compareTextAscii(items_[i].text, s) == 0) return i;
    }
    return -1;
}

TCustomIndexedStringListInfo* TCustomIndexedStringList::GetInfo(int index) {
    checkIndex(index);
    // The info lives on the heap, so its address holds when items_ shifts or swaps items, until
    // the item is deleted or the list cleared.
    if (!items_[index].info) items_[index].info = NewInfo();
    return items_[index].info.get();
}

void* TCustomIndexedStringList::GetObject(int index) {
    return GetInfo(index)->Object;
}

void TCustomIndexedStringList::PutObject(int index, void* object) {
    GetInfo(index)->Object = object;
}

std::unique_ptr<TCustomIndexedStringListInfo> TCustomIndexedStringList::NewInfo() const {
    return std::make_unique<TCustomIndexedStringListInfo>();
}

void TCustomIndexedStringList::Changing() {
    ++updateCount_;
}

void TCustomIndexedStringList::Changed() {
    if (updateCount_ > 0) --updateCount_;
    if (updateCount_ == 0 && OnChange) OnChange(*this);
}

// Sorts in place through Exchange, since compare takes positions, not values. The left part is
// handled by recursion and the right part by the outer loop. The sort is not stable: two items
// that compare equal trade places.
void TCustomIndexedStringList::quickSort(int l, int r, const CompareFunc& compare) {
    int i, j;
    do {
        i = l;
        j = r;
        int p = l + (r - l) / 2;
        do {
            while (compare(i, p) < 0) ++i;
            while (compare(j, p) > 0) --j;
            if (i <= j) {
                if (i != j) Exchange(i, j);
                // The pivot is a position, so it must follow its item when that is swapped. With
                // [c, a, b] the pivot is a at 1; swapping 0 and 1 puts it at 0, and p becomes 0.
                if (p == i) {
                    p = j;
                } else if (p == j) {
                    p = i;
                }
                ++i;
                --j;
            }
        } while (i <= j);
        if (l < j) quickSort(l, j, compare);
        l = i;
    } while (i < r);
}

void TCustomIndexedStringList::CustomSortInfo(const CompareFunc& compare) {
    if (Count() < 2) return;
    // Without this outer bracket each Exchange of the sort would notify on its own.
    Changing();
    const platform::scope::ScopeGuard ended([&] { Changed(); });
    quickSort(0, Count() - 1, compare);
}

void TCustomIndexedStringList::Sort() {
    CustomSortInfo([this](int a, int b) { return CompareItems(a, b); });
}

// --- TStringStringList --------------------------------------------------------

std::unique_ptr<TCustomIndexedStringListInfo> TStringStringList::NewInfo() const {
    // GetValue and SetValue cast to this type unchecked, so an override in a subclass must return
    // a type derived from it.
    return std::make_unique<TStringStringListInfo>();
}

std::string TStringStringList::GetValue(int index) {
    return static_cast<TStringStringListInfo*>(GetInfo(index))->Value;
}

void TStringStringList::SetValue(int index, const std::string& value) {
    static_cast<TStringStringListInfo*>(GetInfo(index))->Value = value;
}

void TStringStringList::InsertPair(int index, const std::string& name, const std::string& value) {
    Insert(index, name);
    SetValue(index, value);
}

// Orders by the second string, not the item text. An item without an info object gets one here,
// with an empty value that sorts first.
int TStringStringList::CompareItems(int indexA, int indexB) {
    return compareTextAscii(GetValue(indexA), GetValue(indexB));
}

}  // namespace quorvane
