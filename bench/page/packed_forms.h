// Benchmark-only variants of the packed form (packed.mjs, answer_forms): the program's own
// packed answer written again with some of its smaller column forms given up, to weigh
// each form against writing every row's value. The program itself always may choose every
// form; these variants live here, outside its sources, and start from its answer.
#pragma once

#include <string>
#include <string_view>

namespace norvika::bench {

// Which of the smaller column forms a column may take besides each row's value.
struct PackedForms {
    bool runs = true;
    bool sequences = true;
};

// The forms by the names packed.mjs uses: "packed" (the program's own: both), "plain"
// (neither), "runs", "sequences". False for any other name.
bool packed_forms_named(std::string_view name, PackedForms& forms);

// `packed`, a packed answer as the program writes it (layout: src/commands/pack.h), with
// each column written again in the smallest of the forms `forms` allows, chosen as the
// program chooses. With both allowed, the very same bytes. Throws std::runtime_error on
// bytes that are not a packed answer.
std::string repack(std::string_view packed, PackedForms forms);

}  // namespace norvika::bench
