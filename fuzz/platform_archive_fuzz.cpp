// Loads arbitrary bytes as an archive of a small object graph: a list of
// nodes, each with a string, a count, numbers, a link to another node (null,
// new, or a reference to one loaded before, itself included), a leaf object
// of a second class and a list of child nodes. A load either throws
// CArchiveException or gives a graph that stores, loads back completely and
// stores again to the same bytes.
#include <cstdint>
#include <set>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/archive/archive.h"

using platform::archive::CArchive;
using platform::archive::CArchiveException;
using platform::archive::CObject;
using platform::archive::CObList;
using platform::archive::CRuntimeClass;

namespace {

// Every object a load creates, so that shared and cyclic links are freed
// exactly once whatever the graph looks like.
std::set<CObject*>& liveObjects() {
    static std::set<CObject*> s;
    return s;
}

struct Tracked : CObject {
    Tracked() { liveObjects().insert(this); }
    ~Tracked() override { liveObjects().erase(this); }
};

void freeAll() {
    while (!liveObjects().empty()) delete *liveObjects().begin();
}

CObject* newLeaf();
CObject* newNode();

struct Leaf : Tracked {
    static const CRuntimeClass cls;
    uint16_t kind = 0;
    uint8_t raw[3] = {};
    const CRuntimeClass* GetRuntimeClass() const override { return &cls; }
    void Serialize(CArchive& ar) override {
        if (ar.IsStoring()) {
            ar << kind;
            ar.Write(raw, sizeof raw);
        } else {
            ar >> kind;
            ar.Read(raw, sizeof raw);
        }
    }
};
const CRuntimeClass Leaf::cls{"CLeaf", 1, &newLeaf};

struct NodeList : CObList {
    static const CRuntimeClass cls;
    const CRuntimeClass* GetRuntimeClass() const override { return &cls; }
    void Serialize(CArchive& ar) override;
};
const CRuntimeClass NodeList::cls{"CNodeList", 1, nullptr};

struct Node : Tracked {
    static const CRuntimeClass cls;
    std::string name;
    uint32_t count = 0;
    int32_t value = 0;
    uint64_t big = 0;
    Node* link = nullptr;
    Leaf* leaf = nullptr;
    NodeList children;
    const CRuntimeClass* GetRuntimeClass() const override { return &cls; }
    void Serialize(CArchive& ar) override {
        if (ar.IsStoring()) {
            ar.WriteString(name);
            ar.WriteCount(count);
            ar << value << big;
            ar.WriteObject(link);
            ar.WriteObject(leaf);
        } else {
            name = ar.ReadString();
            count = ar.ReadCount();
            ar >> value >> big;
            link = static_cast<Node*>(ar.ReadObject(&Node::cls));
            leaf = static_cast<Leaf*>(ar.ReadObject(&Leaf::cls));
        }
        children.Serialize(ar);
    }
};
const CRuntimeClass Node::cls{"CNode", 2, &newNode};

void NodeList::Serialize(CArchive& ar) {
    SerializeElements(ar, &Node::cls);
}

CObject* newLeaf() {
    return new Leaf;
}
CObject* newNode() {
    return new Node;
}

std::vector<uint8_t> store(NodeList& list) {
    CArchive out;
    list.Serialize(out);
    return out.Bytes();
}

// Loads `bytes` into `list`; false when the archive is refused.
bool load(const uint8_t* data, size_t size, NodeList& list, size_t& consumed) {
    CArchive in(std::span<const uint8_t>(data, size));
    try {
        list.Serialize(in);
    } catch (const CArchiveException&) {
        return false;
    }
    FUZZ_CHECK(in.Remaining() <= size, "remaining beyond the input");
    consumed = size - in.Remaining();
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    NodeList root;
    size_t consumed = 0;
    if (!load(data, size, root, consumed)) {
        freeAll();
        return 0;
    }
    // Every element takes at least its two-byte tag after the count.
    FUZZ_CHECK(root.GetCount() <= consumed / 2, "more elements than bytes");
    const std::vector<uint8_t> first = store(root);
    freeAll();

    NodeList again;
    FUZZ_CHECK(load(first.data(), first.size(), again, consumed), "stored graph refused");
    FUZZ_CHECK(consumed == first.size(), "stored graph not read to its end");
    const std::vector<uint8_t> second = store(again);
    freeAll();
    FUZZ_CHECK(second == first, "graph changed on a second round trip");
    return 0;
}
