// The native half of packed.mjs: a list command answered in each of its forms, the bytes
// and the time of each step on the program's side.
//
//   answer_forms store <plans> <file>
//       writes the benchmarks' store of that many plans (bench/store/fixture.h) to <file>;
//   answer_forms sent <folder holding qlx.db> <command>
//       prints one JSON object: by form, the compressed answer as the channel carries it;
//   answer_forms time <folder holding qlx.db> <command> <rounds>
//       prints one JSON object, by form ("json", "packed", "plain", "runs", "sequences"):
//       the answer's bytes, the compressed answer's characters as the channel carries
//       them, and each round's milliseconds to write the answer and to compress it. The
//       forms take turns within each round, each round starting with the next form. The
//       forms other than the program's own ("plain", "runs", "sequences") are its packed
//       answer written again (packed_forms.h): their writing includes the program's.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ratio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/dispatch.h"
#include "packed_forms.h"
#include "shell/answer_codec.h"
#include "store/database.h"
#include "store/fixture.h"
#include "store/sqlite.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Form {
    const char* name;
    bool packed;
    bool runs;
    bool sequences;
    std::size_t bytes = 0;
    std::size_t sent = 0;
    std::vector<double> encode;
    std::vector<double> compress;
};

std::string list(const std::vector<double>& xs) {
    std::string out = "[";
    for (std::size_t i = 0; i < xs.size(); ++i) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%s%.3f", i ? "," : "", xs[i]);
        out += buf;
    }
    return out + "]";
}

int store(int plans, const char* file) {
    norvika::bench::StoreFixture fixture(plans);
    auto guard = fixture.db().lock();
    if (!guard) {
        std::fprintf(stderr, "%s\n", guard.error().c_str());
        return 1;
    }
    const auto copied =
        norvika::execute(guard.value().conn(), "VACUUM INTO ?1", {std::string_view(file)});
    if (!copied) {
        std::fprintf(stderr, "%s\n", copied.error().c_str());
        return 1;
    }
    return 0;
}

int time_forms(const char* folder, const char* command, int rounds, bool print_sent) {
    auto opened = norvika::Database::open(folder);
    if (!opened) {
        std::fprintf(stderr, "cannot open the store: %s\n", opened.error().c_str());
        return 1;
    }
    auto db = std::move(opened).value();
    std::vector<Form> forms(5);
    forms[0] = {"json", false, false, false, 0, 0, {}, {}};
    forms[1] = {"packed", true, true, true, 0, 0, {}, {}};
    forms[2] = {"plain", true, false, false, 0, 0, {}, {}};
    forms[3] = {"runs", true, true, false, 0, 0, {}, {}};
    forms[4] = {"sequences", true, false, true, 0, 0, {}, {}};
    // A first call of each, not counted: the store's pages read, the answer's size learnt.
    for (int r = print_sent ? rounds - 1 : -1; r < rounds; ++r) {
        for (std::size_t k = 0; k < forms.size(); ++k) {
            Form& form = forms[(k + static_cast<std::size_t>(r < 0 ? 0 : r)) % forms.size()];
            norvika::CommandRequest request{command, "{}"};
            request.packed_lists = form.packed;
            const auto start = Clock::now();
            auto answer = norvika::dispatch_command(request, db.get());
            if (!answer || !answer->ok || answer->packed != form.packed) {
                std::fprintf(stderr, "%s did not answer in the form %s\n", command, form.name);
                return 1;
            }
            if (form.packed && !(form.runs && form.sequences)) {
                answer->json = norvika::bench::repack(answer->json, {form.runs, form.sequences});
            }
            const double encode = ms_since(start);
            const auto compress_start = Clock::now();
            const QString sent = norvika::shell::compressed_answer(answer->json);
            const double compress = ms_since(compress_start);
            if (print_sent) {
                std::printf("%s\"%s\":\"%s\"", k == 0 ? "{" : ",", form.name,
                            sent.toLatin1().constData());
                if (k + 1 == forms.size()) std::printf("}\n");
                continue;
            }
            if (r < 0) continue;
            form.bytes = answer->json.size();
            form.sent = static_cast<std::size_t>(sent.size());
            form.encode.push_back(encode);
            form.compress.push_back(compress);
        }
    }
    if (print_sent) return 0;
    std::string out = "{";
    for (const Form& f : forms) {
        char head[160];
        std::snprintf(head, sizeof head, "%s\"%s\":{\"bytes\":%zu,\"sent\":%zu,",
                      out.size() > 1 ? "," : "", f.name, f.bytes, f.sent);
        out += head;
        out += "\"encode\":" + list(f.encode) + ",\"compress\":" + list(f.compress) + "}";
    }
    std::printf("%s}\n", out.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "store") return store(std::atoi(argv[2]), argv[3]);
    if (argc == 5 && std::string(argv[1]) == "time") {
        return time_forms(argv[2], argv[3], std::max(1, std::atoi(argv[4])), false);
    }
    if (argc == 4 && std::string(argv[1]) == "sent") return time_forms(argv[2], argv[3], 1, true);
    std::fprintf(stderr,
                 "usage: %s store <plans> <file>\n"
                 "       %s sent <folder> <command>\n"
                 "       %s time <folder> <command> <rounds>\n",
                 argv[0], argv[0], argv[0]);
    return 2;
}
