#pragma once
// DNS blacklist zones: one zone entry with its description and enabled
// switch, and the list of zones with its text form (the "Blackhole lists"
// preference is the comma text of the entries' string forms).
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

class TDNSList;

// Raised for an invalid zone or string form ("Invalid domain: " + zone,
// "Invalid TDNSBlacklist string: " + text).
class EDNSBlacklistError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class TDNSBlacklist {
  public:
    TDNSBlacklist() = default;
    virtual ~TDNSBlacklist() = default;
    TDNSBlacklist(const TDNSBlacklist&) = delete;
    TDNSBlacklist& operator=(const TDNSBlacklist&) = delete;

    // Copies Description, Domain, Enabled and Valid (not Owner).
    virtual void Assign(const TDNSBlacklist& source);
    // A new entry assigned from this one, without an owner.
    std::unique_ptr<TDNSBlacklist> Copy() const;

    // Stores the text with every "(" and ")" removed.
    void SetDescription(std::string_view text);
    // The zone must be two or more labels of letters, digits, "_" and "-".
    void SetDomain(std::string_view zone);
    // When changed, stores it and has the owner recount.
    void SetEnabled(bool value);
    // "!" when disabled, then Domain + " (" + Description + ")".
    std::string GetString() const;
    void SetString(std::string_view text);

    const std::string& Description() const { return Description_; }
    const std::string& Domain() const { return Domain_; }
    bool Enabled() const { return Enabled_; }
    bool Valid() const { return Valid_; }
    TDNSList* Owner() const { return Owner_; }

  private:
    friend class TDNSList;
    std::string Description_;
    std::string Domain_;
    bool Enabled_ = true;
    bool Valid_ = false;
    TDNSList* Owner_ = nullptr;
};

class TDNSList {
  public:
    explicit TDNSList(bool ownsObjects = true) : OwnsObjects_(ownsObjects) {}
    ~TDNSList();
    TDNSList(const TDNSList&) = delete;
    TDNSList& operator=(const TDNSList&) = delete;

    int Count() const { return static_cast<int>(Items_.size()); }
    // Throws std::out_of_range outside the list.
    TDNSBlacklist* GetItem(int index) const;
    // Appends, makes this list the entry's owner and recounts. An owning
    // list takes the entry over.
    int Add(TDNSBlacklist* entry);
    int Add(std::unique_ptr<TDNSBlacklist> entry) { return Add(entry.release()); }
    void Delete(int index);
    void Clear();
    // Owning: a copy of every source entry; non-owning: the entries themselves.
    void Assign(const TDNSList& source);
    std::string GetCommaText() const;
    // One new entry per item; an item that is not a valid string form is
    // skipped. Only for an owning list (std::logic_error otherwise).
    void SetCommaText(std::string_view text);

    int EnabledCount() const { return EnabledCount_; }
    bool OwnsObjects() const { return OwnsObjects_; }
    void Recount();

  private:
    std::vector<TDNSBlacklist*> Items_;
    bool OwnsObjects_;
    int EnabledCount_ = 0;
};

}  // namespace quorvane
