#pragma once
// Data source: joins a dataset to data-aware controls. With AutoEdit, typing
// into a control puts the dataset into edit (or inserts into an empty one).
#include <functional>
#include <vector>

#include "dataset.h"

namespace plat {

class TDataSource;

// A data-aware control's tie to its data source.
class TDataLink {
public:
    virtual ~TDataLink();
    void SetDataSource(TDataSource* source);
    TDataSource* DataSource() const { return source_; }
    TDataSet* DataSet() const;
    bool Active() const;           // a dataset that is open
    bool Editing() const;          // the dataset is in edit or insert
    // Puts the dataset into edit through the data source (auto-edit); true
    // when it is then editing. Errors of the before-events travel on.
    bool Edit();

    virtual void StateChanged() {}
    virtual void DataChanged(TField* /*field or nullptr*/) {}
    virtual void UpdateData() {}   // write the control's text into its field
    virtual bool FocusField(TField&) { return false; }

private:
    TDataSource* source_ = nullptr;
};

class TDataSource : public DataSetObserver {
public:
    explicit TDataSource(std::string name = {});
    ~TDataSource() override;

    std::string Name;
    bool AutoEdit = true;
    std::function<void(TDataSource&)> OnStateChange;
    std::function<void(TDataSource&, TField*)> OnDataChange;

    TDataSet* DataSet() const { return dataSet_; }
    void SetDataSet(TDataSet* dataSet);
    TDataSetState State() const;   // inactive without a dataset
    void Edit();                   // browse + AutoEdit: DataSet->Edit()

    void AddLink(TDataLink* link);
    void RemoveLink(TDataLink* link);

    // DataSetObserver
    void StateChanged(TDataSet&) override;
    void DataChanged(TDataSet&, TField*) override;
    void UpdateRecord(TDataSet&) override;
    bool FocusField(TDataSet&, TField&) override;
    void DataSetDestroyed(TDataSet&) override;

private:
    void ProcessStateChange();
    template <typename Fn>
    void ForEachLink(Fn fn);

    TDataSet* dataSet_ = nullptr;
    std::vector<TDataLink*> links_;
    TDataSetState lastState_ = TDataSetState::dsInactive;
};

}  // namespace plat
