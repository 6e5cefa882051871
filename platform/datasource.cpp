/*
 * Carries a dataset's notices to the controls linked to a data source, and carries their edit
 * requests back to the dataset. Each link points to its source while the source keeps a list of
 * links, and TDataLink::SetDataSource is the call that keeps both sides in step. State notices are
 * passed on when the state differs from the last one seen, data notices whenever they concern the
 * source's own dataset. Links hear of a change before the source's own event handler.
 */
#include "platform/datasource.h"

#include <algorithm>

namespace plat {

// ---------------------------------------------------------------- TDataLink

TDataLink::~TDataLink() {
    if (source_) source_->RemoveLink(this);
}

void TDataLink::SetDataSource(TDataSource* source) {
    if (source == source_) return;
    if (source_) source_->RemoveLink(this);
    source_ = source;
    if (source_) source_->AddLink(this);
}

TDataSet* TDataLink::DataSet() const { return source_ ? source_->DataSet() : nullptr; }

bool TDataLink::Active() const {
    const TDataSet* dataSet = DataSet();
    return dataSet && dataSet->Active();
}

bool TDataLink::Editing() const {
    const TDataSet* dataSet = DataSet();
    return dataSet && dataSet->Editing();
}

bool TDataLink::Edit() {
    TDataSet* dataSet = DataSet();
    if (!dataSet) return false;
    // A read-only dataset is not offered to the data source: the key is
    // simply refused, as the class library does.
    if (!dataSet->Editing() && !dataSet->ReadOnly) source_->Edit();
    // Asked again because the source may have done nothing: without AutoEdit, or outside browse,
    // it leaves the dataset as it is.
    return Editing();
}

// -------------------------------------------------------------- TDataSource

TDataSource::TDataSource(std::string name) : Name(std::move(name)) {}

TDataSource::~TDataSource() {
    if (dataSet_) dataSet_->RemoveObserver(this);
    dataSet_ = nullptr;
    // The links outlive us: they must not call back into a dead source.
    const auto links = links_;
    // Emptied first, so the RemoveLink that each link calls back finds nothing left to erase.
    links_.clear();
    for (TDataLink* link : links) link->SetDataSource(nullptr);
}

template <typename Fn>
void TDataSource::ForEachLink(Fn fn) {
    // A link may leave (or a handler may drop it) while we walk.
    const auto links = links_;
    // The check compares addresses only, so a link destroyed during the walk is not touched. A
    // link added meanwhile is not called.
    for (TDataLink* link : links)
        if (std::find(links_.begin(), links_.end(), link) != links_.end()) fn(*link);
}

void TDataSource::SetDataSet(TDataSet* dataSet) {
    if (dataSet == dataSet_) return;
    if (dataSet_) dataSet_->RemoveObserver(this);
    dataSet_ = dataSet;
    if (dataSet_) dataSet_->AddObserver(this);
    ProcessStateChange();
    // Sent even when the state is the same: swapping one browsing dataset for another gives no
    // StateChanged, yet the controls must show other data.
    ForEachLink([](TDataLink& link) { link.DataChanged(nullptr); });
}

TDataSetState TDataSource::State() const { return dataSet_ ? dataSet_->State() : TDataSetState::dsInactive; }

void TDataSource::Edit() {
    if (AutoEdit && dataSet_ && dataSet_->State() == TDataSetState::dsBrowse) dataSet_->Edit();
}

void TDataSource::AddLink(TDataLink* link) {
    if (link && std::find(links_.begin(), links_.end(), link) == links_.end()) links_.push_back(link);
}

void TDataSource::RemoveLink(TDataLink* link) {
    links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
}

void TDataSource::ProcessStateChange() {
    const TDataSetState state = State();
    if (state == lastState_) return;
    // Stored before the links are called, so a state change made by one of them is compared with
    // this state.
    lastState_ = state;
    ForEachLink([](TDataLink& link) { link.StateChanged(); });
    if (OnStateChange) OnStateChange(*this);
}

void TDataSource::StateChanged(TDataSet& dataSet) {
    if (&dataSet == dataSet_) ProcessStateChange();
}

void TDataSource::DataChanged(TDataSet& dataSet, TField* field) {
    if (&dataSet != dataSet_) return;
    ForEachLink([field](TDataLink& link) { link.DataChanged(field); });
    if (OnDataChange) OnDataChange(*this, field);
}

void TDataSource::UpdateRecord(TDataSet& dataSet) {
    if (&dataSet != dataSet_) return;
    ForEachLink([](TDataLink& link) { link.UpdateData(); });
}

bool TDataSource::FocusField(TDataSet& dataSet, TField& field) {
    if (&dataSet != dataSet_) return false;
    const auto links = links_;
    for (TDataLink* link : links)
        if (std::find(links_.begin(), links_.end(), link) != links_.end() && link->FocusField(field)) return true;
    return false;
}

void TDataSource::DataSetDestroyed(TDataSet& dataSet) {
    // Silent: the screen tears down its members in any order.
    if (&dataSet != dataSet_) return;
    dataSet_ = nullptr;
    // Reset so that a later dataset in browse counts as a change of state and reaches the links.
    lastState_ = TDataSetState::dsInactive;
}

}  // namespace plat
