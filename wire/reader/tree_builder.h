#pragma once
// A tree (nlohmann's json) built from the events of a part of the text:
// for Json(), and for the parts the readers keep as trees (an envelope's
// id, an unknown flag as it would print).
#include <string>
#include <string_view>
#include <vector>

#include "wire/codec.h"

namespace wire::reader::parts {

class TreeBuilder {
public:
    void Begin(bool object) {
        root_ = object ? json::object() : json::array();
        open_.assign(1, &root_);
    }
    void Add(json value) {
        json& top = *open_.back();
        if (top.is_array()) top.push_back(std::move(value));
        else top[key_] = std::move(value);   // a repeated key: the last one counts
    }
    void Key(std::string_view key) { key_.assign(key); }
    void Open(bool object) {
        json& top = *open_.back();
        json child = object ? json::object() : json::array();
        if (top.is_array()) {
            top.push_back(std::move(child));
            open_.push_back(&top.back());   // stays put: nothing joins top until this closes
        } else {
            open_.push_back(&(top[key_] = std::move(child)));
        }
    }
    void Close() { open_.pop_back(); }
    json Take() {
        open_.clear();
        return std::move(root_);
    }

private:
    json root_;
    std::vector<json*> open_;
    std::string key_;
};

}  // namespace wire::reader::parts
