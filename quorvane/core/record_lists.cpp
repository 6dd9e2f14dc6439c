/*
 * Stores records of one byte size in separate heap blocks held by a vector of owning pointers, so
 * inserting, deleting and sorting move pointers, not records. Add, Insert, Assign and a growing
 * SetCount all end in Insert, which gets a block from NewRecord and fills it through CopyRecord;
 * Clear and a shrinking SetCount go through Delete. These edits call Changed, which fires OnChange
 * at once or, while updateDepth_ is above zero, leaves a mark that the outermost EndUpdate turns
 * into one call.
 */
#include "quorvane/core/record_lists.h"

#include <algorithm>
#include <string>
#include <typeinfo>

#include "platform/scope/scope_guard.h"

namespace quorvane {

TRecordList::~TRecordList() = default;  // the blocks go with the list, without notification

int TRecordList::Size() const {
    // RecordSize is virtual and cannot be asked in the base constructor, so it is asked on first
    // use; -1 means not asked yet.
    if (recordSize_ < 0) recordSize_ = RecordSize();
    return recordSize_;
}

void TRecordList::checkIndex(int index) const {
    if (index < 0 || index >= Count()) {
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    }
}

void TRecordList::Changed() {
    if (updateDepth_ > 0) {
        changePending_ = true;
        return;
    }
    if (OnChange) OnChange(*this);
    changePending_ = false;
}

void TRecordList::CopyRecord(const void* source, void* destination) const {
    std::memcpy(destination, source, static_cast<size_t>(Size()));
}

// Orders by the first differing byte, taken as unsigned. On a little-endian machine that is not
// numeric order: 256 is stored as 00 01 00 00 and sorts before 1, stored as 01 00 00 00, so
// TIntegerList compares values instead.
int TRecordList::CompareRecords(const void* a, const void* b) const {
    auto* pa = static_cast<const unsigned char*>(a);
    auto* pb = static_cast<const unsigned char*>(b);
    for (int i = 0; i < Size(); ++i) {
        if (pa[i] != pb[i]) return pa[i] < pb[i] ? -1 : 1;
    }
    return 0;
}

bool TRecordList::RecordsEqual(const void* a, const void* b) const {
    return std::memcmp(a, b, static_cast<size_t>(Size())) == 0;
}

std::unique_ptr<uint8_t[]> TRecordList::NewRecord() const {
    // At least one byte, so that a zero-size record still has an address.
    size_t n = Size() > 0 ? static_cast<size_t>(Size()) : 1;
    return std::make_unique<uint8_t[]>(n);  // value-initialised: zero-filled
}

// Frees the block, so a pointer got from Item for this record dangles afterwards; pointers to
// other records stay good because their blocks do not move.
void TRecordList::Delete(int index) {
    checkIndex(index);
    items_.erase(items_.begin() + index);
    Changed();
}

bool TRecordList::Equals(const TRecordList& other) const {
    if (Count() != other.Count()) return false;
    if (typeid(*this) != typeid(other)) return false;
    for (int i = 0; i < Count(); ++i) {
        if (!RecordsEqual(items_[i].get(), other.items_[i].get())) return false;
    }
    return true;
}

void TRecordList::Clear() {
    BeginUpdate();
    const platform::scope::ScopeGuard ended([&] { EndUpdate(false); });
    while (Count() > 0) Delete(0);
}

void TRecordList::SetCount(int count) {
    if (count == Count()) return;
    if (count < 0) throw EListError("List count out of bounds (" + std::to_string(count) + ")");
    BeginUpdate();
    const platform::scope::ScopeGuard ended([&] { EndUpdate(false); });
    while (Count() < count) {
        auto block = NewRecord();
        Add(block.get());
    }
    while (Count() > count) Delete(Count() - 1);
}

int TRecordList::Add(const void* record) {
    int index = Count();
    Insert(index, record);
    return index;
}

void TRecordList::Insert(int index, const void* record) {
    if (index < 0 || index > Count()) {
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    }
    // The copy is finished before the vector is touched, so a CopyRecord that throws leaves the
    // list as it was.
    auto block = NewRecord();
    CopyRecord(record, block.get());
    items_.insert(items_.begin() + index, std::move(block));
    Changed();
}

void TRecordList::Assign(const TRecordList& source) {
    if (source.Size() != Size()) throw ERuntimeTypeError();
    if (&source == this) return;
    BeginUpdate();
    const platform::scope::ScopeGuard ended([&] { EndUpdate(false); });
    // Clear's own bracket nests in this one, so its end reports nothing and OnChange does not see
    // the half-way empty list.
    Clear();
    for (int i = 0; i < source.Count(); ++i) Add(source.items_[i].get());
}

void TRecordList::quickSort(int l, int r, int sign) {
    int i, j;
    do {
        i = l;
        j = r;
        const void* pivot = items_[l + (r - l) / 2].get();
        do {
            while (sign * CompareRecords(items_[i].get(), pivot) < 0) ++i;
            while (sign * CompareRecords(items_[j].get(), pivot) > 0) --j;
            if (i <= j) {
                // Swapping blocks keeps the pivot's block (and address) intact.
                std::swap(items_[i], items_[j]);
                ++i;
                --j;
            }
        } while (i <= j);
        // Recursion takes the left part; the loop goes on with the right one, from i to r.
        if (l < j) quickSort(l, j, sign);
        l = i;
    } while (i < r);
}

void TRecordList::Sort(bool descending) {
    descending_ = descending;
    if (Count() == 0) return;
    // A sign of -1 turns each comparison round, so one routine sorts both ways. Equal records may
    // change their relative order.
    quickSort(0, Count() - 1, descending ? -1 : 1);
}

void TRecordList::EndUpdate(bool discardChange) {
    if (updateDepth_ == 0) return;
    --updateDepth_;
    if (updateDepth_ > 0) return;
    // Only the outermost call gets this far, so discardChange passed to an inner call has no
    // effect.
    if (discardChange) changePending_ = false;
    if (changePending_) Changed();
}

void* TRecordList::Item(int index) {
    checkIndex(index);
    return items_[index].get();
}

const void* TRecordList::Item(int index) const {
    checkIndex(index);
    return items_[index].get();
}

int32_t TRecordList::GetInteger(int index) const {
    checkIndex(index);
    int32_t v = 0;
    // A record shorter than four bytes fills only part of v and the rest stays zero: on a
    // little-endian machine the two bytes FF FF read as 65535.
    std::memcpy(&v, items_[index].get(), std::min<size_t>(4, static_cast<size_t>(Size())));
    return v;
}

void TRecordList::PutInteger(int index, int32_t value) {
    checkIndex(index);
    std::memcpy(items_[index].get(), &value, std::min<size_t>(4, static_cast<size_t>(Size())));
    Changed();
}

// --- TIntegerList ---------------------------------------------------------------

int TIntegerList::CompareRecords(const void* a, const void* b) const {
    int32_t x, y;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    // The sign of a - b, without the overflow of a plain subtraction.
    return x < y ? -1 : (x > y ? 1 : 0);
}

void TIntegerList::CopyRecord(const void* source, void* destination) const {
    std::memcpy(destination, source, 4);
}

int TIntegerList::Add(int32_t value) {
    return TRecordList::Add(&value);
}

void TIntegerList::Insert(int index, int32_t value) {
    TRecordList::Insert(index, &value);
}

}  // namespace quorvane
