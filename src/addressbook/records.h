#pragma once
// The two address book records and the lists that own them.

#include <QHash>
#include <QString>

#include <memory>
#include <vector>

namespace hv::addressbook {

// Byte widths (code page 949) of the stored fields; longer values are cut to them.
inline constexpr int IdWidth = 7;
inline constexpr int NameWidth = 20;
inline constexpr int PhoneWidth = 20;
inline constexpr int AddressWidth = 120;
inline constexpr int TitleWidth = 80;
inline constexpr int OfficeWidth = 80;
inline constexpr int EmailWidth = 80;
inline constexpr int InfoWidth = 120;
inline constexpr int HomepageWidth = 120;
inline constexpr int GroupNameWidth = 100;

inline constexpr int PhoneFieldCount = 4;

// Identifier of the owner's own contact and its fixed name.
inline const QString OwnRecordId = QStringLiteral("me00000");
inline const QString OwnRecordName = QStringLiteral("나");

struct TPersonRec {
    QString id;
    QString name;
    // mobile, phone1, phone2 and fax, digits only; they are used as a small array (phone()).
    QString mobile;
    QString phone1;
    QString phone2;
    QString fax;
    QString address;
    QString title;
    QString office;
    QString email;
    double created = 0; // days since 1899-12-30, fraction = time of day
    QString info;
    double x = 0; // planar map coordinates of address; 0 = none
    double y = 0;
    QString homepage;

    // 0 mobile, 1 phone1, 2 phone2, 3 fax
    QString &phone(int index);
    const QString &phone(int index) const;

    bool operator==(const TPersonRec &) const = default;
};

struct TGroupRec {
    QString id;
    QString name;

    bool operator==(const TGroupRec &) const = default;
};

// An ordered list that owns its records; records keep their address while they are in it, so
// views may point into it. Copies are deep.
template <class T> class TOwningList {
public:
    TOwningList() = default;
    TOwningList(const TOwningList &other) { copyFrom(other); }
    TOwningList &operator=(const TOwningList &other)
    {
        if (this != &other) {
            FItems.clear();
            copyFrom(other);
        }
        return *this;
    }
    TOwningList(TOwningList &&) noexcept = default;
    TOwningList &operator=(TOwningList &&) noexcept = default;
    virtual ~TOwningList() = default;

    qsizetype size() const { return static_cast<qsizetype>(FItems.size()); }
    bool isEmpty() const { return FItems.empty(); }
    const T &at(qsizetype index) const { return *FItems.at(static_cast<size_t>(index)); }
    const T *find(const QString &id) const
    {
        for (const auto &item : FItems)
            if (item->id == id)
                return item.get();
        return nullptr;
    }
    qsizetype indexOf(const T *record) const
    {
        for (size_t i = 0; i < FItems.size(); ++i)
            if (FItems[i].get() == record)
                return static_cast<qsizetype>(i);
        return -1;
    }

    // Mutable access; the list is told that its records may change.
    T *item(qsizetype index)
    {
        changed();
        return FItems.at(static_cast<size_t>(index)).get();
    }
    T *append(T record)
    {
        changed();
        FItems.push_back(std::make_unique<T>(std::move(record)));
        return FItems.back().get();
    }
    void removeAt(qsizetype index)
    {
        changed();
        FItems.erase(FItems.begin() + index);
    }
    bool remove(const T *record)
    {
        const qsizetype index = indexOf(record);
        if (index < 0)
            return false;
        removeAt(index);
        return true;
    }
    void clear()
    {
        changed();
        FItems.clear();
    }

    // Call after changing a record through a pointer kept from earlier.
    virtual void changed() {}

    class const_iterator {
    public:
        using Inner = typename std::vector<std::unique_ptr<T>>::const_iterator;
        explicit const_iterator(Inner it) : FIt(it) {}
        const T &operator*() const { return **FIt; }
        const T *operator->() const { return FIt->get(); }
        const_iterator &operator++()
        {
            ++FIt;
            return *this;
        }
        bool operator==(const const_iterator &other) const = default;

    private:
        Inner FIt;
    };
    const_iterator begin() const { return const_iterator(FItems.cbegin()); }
    const_iterator end() const { return const_iterator(FItems.cend()); }

private:
    void copyFrom(const TOwningList &other)
    {
        FItems.reserve(other.FItems.size());
        for (const auto &item : other.FItems)
            FItems.push_back(std::make_unique<T>(*item));
    }

    std::vector<std::unique_ptr<T>> FItems;
};

using TGroupList = TOwningList<TGroupRec>;

// The contact list, with an index from stored number to the first contact holding it so that
// names are found for numbers without walking the list. The index is rebuilt on the first lookup
// after any change.
class TPersonList : public TOwningList<TPersonRec> {
public:
    using TOwningList::TOwningList;

    void changed() override { FIndexValid = false; }

    // Position of the first contact (in list order) with a number field equal to digits, or -1.
    qsizetype indexOfNumber(const QString &digits) const;

private:
    void rebuildIndex() const;

    mutable QHash<QString, qsizetype> FIndex;
    mutable bool FIndexValid = false;
};

} // namespace hv::addressbook
