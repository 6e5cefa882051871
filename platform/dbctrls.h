#pragma once
// Data-aware controls: edits, check boxes and the grid.
//
// A data-aware control shows its field: Field.Text while it has the focus
// and can edit, Field.DisplayText otherwise. A typed key first puts the
// dataset into edit through the data source (auto-edit); when that does not
// happen the key is swallowed. The typed text is written into the field when
// the focus leaves the control and before a post (UpdateRecord).
#include <string>
#include <vector>

#include "datasource.h"
#include "stdctrls.h"

namespace plat {

class TDBEdit : public TMaskEdit, private TDataLink {
public:
    TDBEdit(std::string name, TComponent* owner, TWinControl* parent);
    ~TDBEdit() override;
    const char* ClassName() const override { return "TDBEdit"; }

    void SetDataSource(TDataSource* source);
    TDataSource* DataSource() const { return TDataLink::DataSource(); }
    std::string DataField;
    TField* Field() const;
    bool Modified() const { return modified_; }

    void DoEnter() override;
    void DoExit() override;   // flush; an error keeps the focus here

protected:
    void DefaultKeyPress(char32_t key) override;
    int EffectiveMaxLength() const override;   // MaxLength, else the field's size

private:
    void StateChanged() override;
    void DataChanged(TField* field) override;
    void UpdateData() override;
    bool FocusField(TField& field) override;
    void Reload();   // text from the field
    bool CanModify() const;

    bool modified_ = false;
    bool focusedView_ = false;   // entered: shows the field's edit text
};

class TDBCheckBox : public TWinControl, private TDataLink {
public:
    TDBCheckBox(std::string name, TComponent* owner, TWinControl* parent);
    ~TDBCheckBox() override;
    const char* ClassName() const override { return "TDBCheckBox"; }

    void SetDataSource(TDataSource* source);
    TDataSource* DataSource() const { return TDataLink::DataSource(); }
    std::string DataField;
    std::string ValueChecked = "True";
    std::string ValueUnchecked = "False";
    TField* Field() const;

    bool Checked() const;  // the field's value equals ValueChecked (case-insensitive)
    // The operator clicks: auto-edit, then the field takes the other value.
    void Click();
    std::string DisplayText() const override { return Caption; }

protected:
    void DefaultKeyPress(char32_t key) override;  // blank toggles
private:
    void DataChanged(TField*) override { Changed(); }
    void StateChanged() override { Changed(); }
    bool FocusField(TField& field) override;
};

class TDBGrid;

class TColumn {
public:
    std::string FieldName;
    std::string Title;        // empty: the field's label
    int Width = 0;            // pixels; 0: from the field's display width
    bool Visible = true;
    std::vector<std::string> PickList;

    TField* Field() const;
    std::string TitleText() const;
    int EffectiveWidth() const;

private:
    friend class TDBGrid;
    TDBGrid* grid_ = nullptr;
};

enum TDBGridOption : unsigned {
    dgEditing = 1u << 0, dgTitles = 1u << 1, dgIndicator = 1u << 2, dgColumnResize = 1u << 3,
    dgColLines = 1u << 4, dgRowLines = 1u << 5, dgTabs = 1u << 6, dgRowSelect = 1u << 7,
    dgAlwaysShowSelection = 1u << 8, dgConfirmDelete = 1u << 9, dgCancelOnExit = 1u << 10,
};

// The grid. The current row is the dataset's current record. Typing into a
// cell opens its editor (after auto-edit), starting from the field's Text;
// the editor's text is written with Field.SetText when the cell is left, the
// row changes, the grid loses the focus or the record is posted. Escape
// closes the editor and cancels the record. Tab moves between cells.
class TDBGrid : public TWinControl, private TDataLink {
public:
    TDBGrid(std::string name, TComponent* owner, TWinControl* parent);
    ~TDBGrid() override;
    const char* ClassName() const override { return "TDBGrid"; }

    void SetDataSource(TDataSource* source);
    TDataSource* DataSource() const { return TDataLink::DataSource(); }
    unsigned Options = dgEditing | dgTitles | dgIndicator | dgColumnResize | dgColLines | dgRowLines | dgConfirmDelete | dgCancelOnExit;
    bool BorderNone = false;
    bool TitleBold = false;

    TColumn& AddColumn(const std::string& fieldName);
    std::vector<TColumn>& Columns() { return columns_; }
    const std::vector<TColumn>& Columns() const { return columns_; }
    int ColumnIndex(const std::string& fieldName) const;   // -1 when absent

    int SelectedIndex() const { return selected_; }
    void SetSelectedIndex(int index);   // closes the cell editor (writes it)
    TField* SelectedField() const;
    void SetSelectedField(TField* field);

    bool EditorMode() const { return editorOpen_; }
    const std::string& EditorText() const { return editorText_; }

    // Operator actions.
    void SelectCell(int recNo, const std::string& fieldName);  // focus, row, column
    void Pick(const std::string& text);   // choose from the selected column's pick list
    void DeleteWithConfirm();             // the grid's own delete (with confirmation when set)

    // Display text of a cell (1-based row) for drawing and traces; while
    // inserting, the new row counts at its place. "" outside the rows.
    std::string CellText(int recNo, int column) const;
    std::vector<int> VisibleColumns() const;

    void DoExit() override;

protected:
    void DefaultKeyPress(char32_t key) override;
    void DefaultKeyDown(unsigned key, unsigned shift) override;
    bool WantsTab() const override { return (Options & dgTabs) != 0; }

private:
    void StateChanged() override;
    void DataChanged(TField* field) override;
    void UpdateData() override;
    bool FocusField(TField& field) override;
    void CloseEditor(bool write);
    int EffectiveSelected() const;   // the selected column, or the nearest visible one

    std::vector<TColumn> columns_;
    int selected_ = 0;
    bool editorOpen_ = false;
    std::string editorText_;
};

}  // namespace plat
