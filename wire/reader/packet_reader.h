#pragma once
// The reader of the bodies of packets and change sets (docs/protocol.md,
// "Values"): fields, rows and changes, each row checked against the
// fields once the body ends, since "rows" may come before "fields"; and a
// field read on its own (Field()).
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wire/reader/frame_stack.h"

namespace wire::reader::parts {

using plat::FieldDef;

class Dispatcher;

class PacketReader {
public:
    void StartBody(Dispatcher& d, bool delta);
    void InBody(Dispatcher& d, const Event& e);
    void InFields(Dispatcher& d, const Event& e);
    void StartField(Dispatcher& d);
    void InFieldObject(Dispatcher& d, const Event& e);
    void InFlags(Dispatcher& d, const Event& e);
    // The first flag that is none of the names, as the tree would print it.
    void UnknownFlag(const json& flag);
    void InChanges(Dispatcher& d, const Event& e);
    void InChangeObject(Dispatcher& d, const Event& e);

    // Rows are most of any packet: their events need the frames alone.
    void InRows(FrameStack& frames, const Event& e) {
        BodyState& b = body_;
        if (e.type == Event::Type::End) return frames.Pop();
        if (b.rowNotList) return frames.Skip(e);
        if (e.type != Event::Type::StartArray) {
            b.rowNotList = true;
            return frames.Skip(e);
        }
        const std::size_t expected = !b.fields.empty() ? b.fields.size() : !b.rows.empty() ? b.rows.back().size() : 0;
        row_ = &b.rows.emplace_back();
        row_->reserve(expected);
        frames.Push(Kind::Row, 0);
    }
    void InRow(FrameStack& frames, const Event& e) {
        if (const Scalar* s = e.AsScalar()) return AddCell(*row_, *s);
        if (e.type == Event::Type::End) return frames.Pop();
        row_->emplace_back();   // a list or an object: fits no field
        frames.Skip(e);
    }
    void AddToRow(const Scalar& s) { AddCell(*row_, s); }

    // The fields of the open body failed (the first reason counts).
    void NoteFieldsError(const std::string& message) {
        if (body_.fieldsError.empty()) body_.fieldsError = message;
    }
    // A field read on its own.
    FieldDef TakeField() { return std::move(fieldResult_); }

    // The fields of a list known from before (known_field_lists.h), for the
    // list of the open body just opened.
    void TakeKnownFields(const std::vector<FieldDef>& fields) { body_.fields = fields; }
    // The fields of the open body's list just closed; nullptr when one of
    // them was malformed.
    const std::vector<FieldDef>* FieldsRead() const { return body_.fieldsError.empty() ? &body_.fields : nullptr; }

private:
    struct PendingChange {
        bool object = true, hasOp = false, opIsText = false, hasOld = false, hasNew = false, other = false;
        bool oldIsList = false, newIsList = false;
        std::string op;
        Row oldValues, newValues;
    };
    // A packet's or change set's body.
    struct BodyState {
        bool delta = false;
        bool hasFields = false, hasList = false, unknown = false;
        std::vector<FieldDef> fields;
        bool fieldsNotList = false;
        std::string fieldsError;
        bool listNotList = false;
        std::vector<Row> rows;
        bool rowNotList = false;   // rows stop at the first that is no list
        std::vector<PendingChange> changes;
    };
    // A field object. Its keys are judged at its end as the tree of nlohmann
    // had them: the last of a repeated key counts, and the first malformed key
    // in sorted order is the one reported.
    struct FieldState {
        FieldDef def;
        bool hasType = false, hasSize = false, flagsFailed = false;
        unsigned flags = 0;
        std::string key;                                          // the key being read
        std::vector<std::pair<std::string, std::string>> errors;  // key, message

        void Forget(std::string_view k) {
            std::erase_if(errors, [&](const auto& e) { return e.first == k; });
        }
        void Note(std::string message) { errors.emplace_back(key, std::move(message)); }
        void NoteInvalid() { Note("Chave de campo inválida: " + key); }
    };

    std::string BodyError() const;
    std::string RowError(const Row& row) const;
    std::string ChangeError(const PendingChange& c) const;
    plat::DeltaPacket TakeDelta();

    BodyState body_;
    FieldState field_;
    Row* row_ = nullptr;   // the row being read
    FieldDef fieldResult_;
};

}  // namespace wire::reader::parts
