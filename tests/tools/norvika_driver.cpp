// norvika_driver: answers the program's commands over standard input and output, for
// black-box tests and for trying commands by hand without the window.
//
//   norvika_driver [--no-db] DIR
//
// Opens (or creates) the store "qlx.db" in DIR; with --no-db no store is registered, as
// before start-up has finished. Each input line is one request:
//   {"cmd": "get_plan", "args": {"planId": 1}}   args may be left out (an empty object)
//   {"cmd": "create_report", "bytes": true}      a byte payload in place of JSON
// and each gets one output line:
//   {"ok":true,"value":...}  or  {"ok":false,"error":"..."}
// Blank lines are skipped. A line that is no such request, or whose `args` nest arrays and
// objects more than 1000 deep, is answered with a failure whose text begins "driver:".
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/answer.h"
#include "commands/dispatch.h"
#include "commands/json_text.h"
#include "store/database.h"

namespace {

using norvika::CommandAnswer;
using norvika::CommandRequest;

// Arguments are written out again for the dispatcher by a writer that goes one call deeper
// for each level of nesting; deeper than this a request is refused instead.
constexpr std::size_t kMaxArgsDepth = 1000;

// How deeply `value` nests arrays and objects (a plain value counts 0), measured without
// recursion and only as far as `limit` + 1.
std::size_t nesting_depth(const nlohmann::json& value, std::size_t limit) {
    std::vector<std::pair<const nlohmann::json*, std::size_t>> pending{{&value, 0}};
    std::size_t deepest = 0;
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        if (!node->is_structured()) continue;
        deepest = std::max(deepest, depth + 1);
        if (deepest > limit) break;
        for (const auto& child : *node) pending.emplace_back(&child, depth + 1);
    }
    return deepest;
}

std::optional<CommandRequest> parse_request(const std::string& line, std::string& problem) {
    // The line is read by the bridge's own reader so that the arguments keep their
    // number kinds ("-0", integers beyond 64 bits) when they are written out again.
    const auto value = norvika::read_json(line);
    if (!value || !value->is_object()) {
        problem = "driver: a request line is one JSON object";
        return std::nullopt;
    }
    const auto cmd = value->find("cmd");
    if (cmd == value->end() || !cmd->is_string()) {
        problem = "driver: the request has no text under \"cmd\"";
        return std::nullopt;
    }
    CommandRequest request;
    request.name = cmd->get<std::string>();
    const auto bytes = value->find("bytes");
    if (bytes != value->end() && bytes->is_boolean() && bytes->get<bool>()) {
        request.bytes = true;
    } else if (const auto args = value->find("args"); args != value->end()) {
        if (nesting_depth(*args, kMaxArgsDepth) > kMaxArgsDepth) {
            problem =
                "driver: \"args\" nests deeper than " + std::to_string(kMaxArgsDepth) + " levels";
            return std::nullopt;
        }
        request.args_json = args->dump();
    }
    return request;
}

void print(const CommandAnswer& answer) {
    std::string line = answer.ok ? "{\"ok\":true,\"value\":" : "{\"ok\":false,\"error\":";
    line += answer.json;
    line += "}\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    bool with_db = true;
    std::string dir;
    bool usage_error = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--no-db") {
            with_db = false;
        } else if (dir.empty() && !arg.empty() && arg[0] != '-') {
            dir = arg;
        } else {
            usage_error = true;
        }
    }
    if (usage_error || (with_db && dir.empty())) {
        std::cerr << "usage: norvika_driver [--no-db] DIR\n";
        return 2;
    }

    std::unique_ptr<norvika::Database> db;
    if (with_db) {
        auto opened = norvika::Database::open(dir);
        if (!opened) {
            std::cerr << "norvika_driver: cannot open the store in " << dir << ": "
                      << opened.error() << "\n";
            return 1;
        }
        db = std::move(opened).value();
    }

    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        std::string problem;
        const auto request = parse_request(line, problem);
        if (!request) {
            print(norvika::failure_answer(problem));
            continue;
        }
        auto answer = norvika::dispatch_command(*request, db.get());
        print(answer ? *answer : norvika::command_not_found_answer(request->name));
    }
    return 0;
}
