// The Python face of the engine: the `keld_calculations` module.
//
// Every function takes text and returns text. The frame around each one is
// the same: bind the arguments (positionally or by keyword, `str` only),
// copy their UTF-8 bytes into C++ strings, let go of the GIL while the engine
// works, and turn the outcome into a `str` or a RuntimeError. Nothing the
// engine throws may reach the interpreter, let alone end the host process.
// Ctrl-C stops a call made on Python's main thread within moments, with
// KeyboardInterrupt, as it would stop Python code.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <signal.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "analysis/pipeline/file_io.h"
#include "analysis/pipeline/pipeline.h"
#include "base/cancellation.h"
#include "base/huge_pages.h"
#include "base/text_chunks.h"
#include "base/utf8_text.h"

#ifndef KELD_VERSION
#error "the build defines KELD_VERSION as the package version"
#endif

namespace {

// A long answer comes in the chunks it was written in (see to_str).
using Result = std::expected<keld::base::TextChunks, std::string>;
using Body = Result (*)(std::span<const std::string> args);
// A body that reads files, which may block (a FIFO without a writer) or never
// end (/dev/zero): it is handed a check that says when Python wants it to stop.
using InterruptibleBody = Result (*)(std::span<const std::string> args,
                                     const keld::pipeline::InterruptCheck& interrupted);

// What a successful call hands back to Python.
enum class Reply {
  text,     // the body's string, as a `str`
  nothing,  // None; the body's string is ignored
};

constexpr std::size_t kMaxParams = 2;

struct FunctionSpec {
  const char* name;
  // Starts with the text signature ("name(params)\n--\n\n") so that
  // inspect.signature can name the parameters.
  const char* doc;
  std::array<const char*, kMaxParams> params;
  Reply reply;
  // A function has one body or the other.
  Body body;
  InterruptibleBody interruptible_body = nullptr;

  [[nodiscard]] constexpr std::size_t arity() const {
    std::size_t count = 0;
    while (count < params.size() && params[count] != nullptr) ++count;
    return count;
  }
};

// The module's functions, registered in this order.
constexpr std::array kFunctions{
    FunctionSpec{
        "calculate_from_json",
        "calculate_from_json(json_data)\n--\n\n"
        "Solve the model document `json_data` (JSON text) and return it, with its `results`,\n"
        "as compact JSON text (a str).\n"
        "\n"
        "A load case's results are under results.loadcases[name], a combination's under\n"
        "results.loadcombinations[name]. A result whose solver_diagnostics.converged is\n"
        "false (with the error code singular_model) is a mechanism: do not use its numbers.\n"
        "A document that does not read, is invalid or cannot be solved raises RuntimeError.\n"
        "The format is described in docs/format.md of the source tree.",
        {"json_data"},
        Reply::text,
        [](std::span<const std::string> args) -> Result { return keld::pipeline::calculate_answer(args[0]); },
    },
    FunctionSpec{
        "calculate_to_file",
        "calculate_to_file(json_data, output_path)\n--\n\n"
        "Solve as calculate_from_json does and write the solved document to `output_path`\n"
        "instead of returning it; returns None.\n"
        "\n"
        "The potentially huge response string thus never lives in the Python heap next to\n"
        "the parsed result tree. The solve runs first: a solve failure raises and leaves any\n"
        "existing file at `output_path` untouched.",
        {"json_data", "output_path"},
        Reply::nothing,
        [](std::span<const std::string> args) -> Result {
          if (auto written = keld::pipeline::calculate_to_file_internal(args[0], args[1]); !written)
            return std::unexpected(std::move(written.error()));
          return keld::base::TextChunks();
        },
    },
    FunctionSpec{
        "calculate_from_file",
        "calculate_from_file(path)\n--\n\n"
        "Read the model document at `path`, solve it and return it with its `results` as\n"
        "compact JSON text (a str), as calculate_from_json does: results.loadcases[name],\n"
        "results.loadcombinations[name].",
        {"path"},
        Reply::text,
        nullptr,
        [](std::span<const std::string> args, const keld::pipeline::InterruptCheck& interrupted) -> Result {
          return keld::pipeline::calculate_answer_from_file(args[0], interrupted);
        },
    },
    FunctionSpec{
        "load_keld_from_file",
        "load_keld_from_file(path)\n--\n\n"
        "Read the model document at `path` and return it as compact JSON text (a str) with\n"
        "every default filled in, without validating, converting or solving it.\n"
        "\n"
        "Keys the engine does not know are skipped, so they are missing here: compare with\n"
        "what you wrote to see what was read. A document that does not read raises\n"
        "RuntimeError with the reader's message, which names the line and column.",
        {"path"},
        Reply::text,
        nullptr,
        [](std::span<const std::string> args, const keld::pipeline::InterruptCheck& interrupted) -> Result {
          return keld::pipeline::load_keld_from_file(args[0], interrupted);
        },
    },
    FunctionSpec{
        "render_reports_from_json",
        "render_reports_from_json(json_data)\n--\n\n"
        "Re-render unity-check reports from already-solved results without solving again.\n"
        "\n"
        "Fills each `rendered_report` from its check's `report_template`, rebuilds\n"
        "`report_html` and returns the document as compact JSON text (a str).",
        {"json_data"},
        Reply::text,
        [](std::span<const std::string> args) -> Result { return keld::pipeline::render_reports_from_json(args[0]); },
    },
};

static_assert([] {
  for (const auto& spec : kFunctions) {
    if (spec.arity() == 0) return false;
  }
  return true;
}());

// --- Arguments --------------------------------------------------------------

// "'a'", "'a' and 'b'", "'a', 'b' and 'c'", as the interpreter lists names.
std::string quoted_list(std::span<const char* const> names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += i + 1 == names.size() ? " and " : ", ";
    out += fmt::format("'{}'", names[i]);
  }
  return out;
}

// Matches the call's arguments to the parameters and checks that each is a
// `str`, with the interpreter's own wording for every mistake. Returns false
// with a TypeError set.
bool bind_arguments(const FunctionSpec& spec, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                    std::array<PyObject*, kMaxParams>& bound) noexcept {
  const auto arity = static_cast<Py_ssize_t>(spec.arity());
  if (nargs > arity) {
    PyErr_Format(PyExc_TypeError, "%s() takes %zd positional argument%s but %zd %s given", spec.name, arity,
                 arity == 1 ? "" : "s", nargs, nargs == 1 ? "was" : "were");
    return false;
  }
  for (Py_ssize_t i = 0; i < nargs; ++i) bound[static_cast<std::size_t>(i)] = args[i];

  const Py_ssize_t nkw = kwnames == nullptr ? 0 : PyTuple_GET_SIZE(kwnames);
  for (Py_ssize_t k = 0; k < nkw; ++k) {
    PyObject* key = PyTuple_GET_ITEM(kwnames, k);
    std::size_t index = 0;
    while (index < spec.arity() && PyUnicode_CompareWithASCIIString(key, spec.params[index]) != 0) ++index;
    if (index == spec.arity()) {
      PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", spec.name, key);
      return false;
    }
    if (bound[index] != nullptr) {
      PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%s'", spec.name, spec.params[index]);
      return false;
    }
    bound[index] = args[nargs + k];
  }

  std::array<const char*, kMaxParams> missing{};
  std::size_t missing_count = 0;
  for (std::size_t i = 0; i < spec.arity(); ++i) {
    if (bound[i] == nullptr) missing[missing_count++] = spec.params[i];
  }
  if (missing_count > 0) {
    try {
      const std::string names = quoted_list(std::span(missing.data(), missing_count));
      PyErr_Format(PyExc_TypeError, "%s() missing %zu required positional argument%s: %s", spec.name,
                   missing_count, missing_count == 1 ? "" : "s", names.c_str());
    } catch (...) {
      PyErr_NoMemory();
    }
    return false;
  }

  for (std::size_t i = 0; i < spec.arity(); ++i) {
    if (!PyUnicode_Check(bound[i])) {
      PyErr_Format(PyExc_TypeError, "%s() argument '%s' must be str, not %.200s", spec.name, spec.params[i],
                   Py_TYPE(bound[i])->tp_name);
      return false;
    }
  }
  return true;
}

// Copies each argument's UTF-8 bytes (embedded NULs included) into strings
// the engine owns, so nothing refers to Python objects once the GIL is gone.
// A `str` that has no UTF-8 form (a lone surrogate) leaves the interpreter's
// UnicodeEncodeError set.
bool copy_arguments(const FunctionSpec& spec, const std::array<PyObject*, kMaxParams>& bound,
                    std::array<std::string, kMaxParams>& texts) noexcept {
  for (std::size_t i = 0; i < spec.arity(); ++i) {
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(bound[i], &size);
    if (utf8 == nullptr) return false;
    try {
      // A long document goes onto huge pages (see to_str).
      keld::base::reserve_text(texts[i], static_cast<std::size_t>(size));
      texts[i].assign(utf8, static_cast<std::size_t>(size));
    } catch (...) {
      PyErr_NoMemory();
      return false;
    }
  }
  return true;
}

// --- Ctrl-C -----------------------------------------------------------------

// Python runs its signal handlers, and raises KeyboardInterrupt, on its main
// thread only; there a Ctrl-C must also stop the engine, which polls its
// call's token rather than Python. So while a call runs on the main thread,
// a handler of ours stands in front of Python's: it records the interrupt,
// which cancels the main thread's call (its token follows interrupts), and
// hands the signal on to Python's handler, so that Python sees it as
// always. Calls on other threads do not follow interrupts: Ctrl-C leaves
// them running, as it leaves Python code on those threads running.
//
// Installed only where Python handles SIGINT: with the signal ignored (a
// background job) or left to its default action (the process ends), the
// engine does the same as Python code would.
struct sigaction g_python_sigint;
// Main-thread calls under way: more than one when a signal handler run
// during a file read calls the module again. Touched on the main thread only.
int g_watching_calls = 0;

void on_sigint(int signum, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  keld::base::record_interrupt();
  if ((g_python_sigint.sa_flags & SA_SIGINFO) != 0) {
    g_python_sigint.sa_sigaction(signum, info, context);
  } else {
    g_python_sigint.sa_handler(signum);
  }
  errno = saved_errno;
}

bool is_ours(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) != 0 && action.sa_sigaction == &on_sigint;
}

// Puts our handler in front of Python's for the length of one call on the
// main thread (the caller holds the GIL).
class SigintWatch {
 public:
  explicit SigintWatch(bool main_thread) noexcept {
    if (!main_thread) return;
    if (g_watching_calls == 0) {
      struct sigaction current {};
      if (::sigaction(SIGINT, nullptr, &current) != 0) return;
      const bool handled = (current.sa_flags & SA_SIGINFO) != 0 || (current.sa_handler != SIG_DFL &&
                                                                        current.sa_handler != SIG_IGN);
      if (!handled || is_ours(current)) return;
      g_python_sigint = current;
      struct sigaction ours = current;
      ours.sa_flags = (current.sa_flags | SA_SIGINFO) & ~SA_RESETHAND;
      ours.sa_sigaction = &on_sigint;
      if (::sigaction(SIGINT, &ours, nullptr) != 0) return;
    }
    ++g_watching_calls;
    watching_ = true;
  }
  // Puts Python's handler back after the last call, unless something else
  // (Python code run during the call) replaced ours in the meantime.
  ~SigintWatch() {
    if (!watching_ || --g_watching_calls > 0) return;
    struct sigaction current {};
    if (::sigaction(SIGINT, nullptr, &current) == 0 && is_ours(current)) {
      (void)::sigaction(SIGINT, &g_python_sigint, nullptr);
    }
  }
  SigintWatch(const SigintWatch&) = delete;
  SigintWatch& operator=(const SigintWatch&) = delete;

 private:
  bool watching_ = false;
};

// --- The call frame ---------------------------------------------------------

// Runs the body so that nothing it throws escapes: an exception becomes an
// error text, a stop on the call's token sets `stopped`. Empty when stopped,
// or when even the error text could not be allocated.
std::optional<Result> run_guarded(const FunctionSpec& spec, std::span<const std::string> args,
                                  const keld::pipeline::InterruptCheck& interrupted, bool& stopped) noexcept {
  try {
    try {
      return spec.body != nullptr ? spec.body(args) : spec.interruptible_body(args, interrupted);
    } catch (const keld::base::Interrupted&) {
      stopped = true;
      return std::nullopt;
    } catch (const std::exception& error) {
      return Result(std::unexpect, fmt::format("Internal solver panic: {}", error.what()));
    } catch (...) {
      return Result(std::unexpect, "Internal solver panic (unknown cause)");
    }
  } catch (...) {
    return std::nullopt;
  }
}

// Raises RuntimeError with the error text as its only argument. Engine texts
// are UTF-8; a stray invalid byte must not turn the error into another one.
void raise_runtime_error(const std::string& text) {
  PyObject* message = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
  if (message == nullptr) return;
  PyErr_SetObject(PyExc_RuntimeError, message);
  Py_DECREF(message);
}

// The engine's UTF-8 text as a `str`; null with the interpreter's error set.
// A long answer (a solved document reaches a hundred megabytes) is decoded
// chunk after chunk straight into the str's own storage, allocated at its
// final size and width and advised onto huge pages before its first byte is
// written: filling fresh 4 KiB pages one fault at a time cost several times
// the copy itself, and the chunks are never joined. The writer ends chunks
// between values, so each is well-formed on its own; text that is not is
// left to the interpreter's decoder and its error.
PyObject* decode_joined(const keld::base::TextChunks& text) noexcept {
  try {
    const std::string joined = text.joined();
    return PyUnicode_DecodeUTF8(joined.data(), static_cast<Py_ssize_t>(joined.size()), nullptr);
  } catch (...) {
    return PyErr_NoMemory();
  }
}

PyObject* to_str(const keld::base::TextChunks& text) noexcept {
  const std::vector<std::string>& chunks = text.chunks();
  if (chunks.empty()) return PyUnicode_FromStringAndSize("", 0);
  if (text.size() < keld::base::kHugePageAdviceMin) {
    if (chunks.size() > 1) return decode_joined(text);
    return PyUnicode_DecodeUTF8(chunks.front().data(), static_cast<Py_ssize_t>(chunks.front().size()), nullptr);
  }
  std::vector<keld::base::Utf8Extent> extents(chunks.size());
  keld::base::Utf8Extent whole;
  bool well_formed = true;
  Py_BEGIN_ALLOW_THREADS
  for (std::size_t i = 0; i < chunks.size() && well_formed; ++i) {
    const std::optional<keld::base::Utf8Extent> extent = keld::base::utf8_extent(chunks[i]);
    well_formed = extent.has_value();
    if (!well_formed) break;
    extents[i] = *extent;
    whole.code_points += extent->code_points;
    whole.max_code_point = std::max(whole.max_code_point, extent->max_code_point);
  }
  Py_END_ALLOW_THREADS
  if (!well_formed) return decode_joined(text);
  PyObject* str = PyUnicode_New(static_cast<Py_ssize_t>(whole.code_points), whole.max_code_point);
  if (str == nullptr) return nullptr;
  // Nobody else sees the new str until it is returned: it is filled without
  // the GIL.
  void* data = PyUnicode_DATA(str);
  const int kind = PyUnicode_KIND(str);
  Py_BEGIN_ALLOW_THREADS
  keld::base::advise_huge_pages(data, whole.code_points * static_cast<std::size_t>(kind));
  std::size_t at = 0;  // units written so far
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    const std::string& chunk = chunks[i];
    if (whole.max_code_point < 0x80) {
      std::memcpy(static_cast<char*>(data) + at, chunk.data(), chunk.size());
    } else if (kind == PyUnicode_1BYTE_KIND) {
      keld::base::decode_utf8(chunk, static_cast<std::uint8_t*>(data) + at);
    } else if (kind == PyUnicode_2BYTE_KIND) {
      keld::base::decode_utf8(chunk, static_cast<std::uint16_t*>(data) + at);
    } else {
      keld::base::decode_utf8(chunk, static_cast<std::uint32_t*>(data) + at);
    }
    at += extents[i].code_points;
  }
  Py_END_ALLOW_THREADS
  return str;
}

PyObject* call(const FunctionSpec& spec, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
  std::array<PyObject*, kMaxParams> bound{};
  if (!bind_arguments(spec, args, nargs, kwnames, bound)) return nullptr;
  std::array<std::string, kMaxParams> texts;
  if (!copy_arguments(spec, bound, texts)) return nullptr;

  const std::span<const std::string> inputs(texts.data(), spec.arity());
  std::optional<Result> outcome;
  // The token is made first, so that it sees any interrupt recorded once
  // the watch is in place. Only the main thread's calls follow interrupts.
  const bool main_thread = _PyOS_IsMainThread() != 0;
  const keld::base::CancellationToken token(main_thread);
  const SigintWatch watch(main_thread);
  PyThreadState* released = PyEval_SaveThread();
  // Asked by a blocked or endless file read: takes the GIL back for a moment
  // and runs Python's signal handlers. A handler that raised (Ctrl-C:
  // KeyboardInterrupt) leaves its exception set, and the call ends with it.
  // Only ever called on this thread, the one whose state was released.
  bool signalled = false;
  const keld::pipeline::InterruptCheck interrupted = [&] {
    PyEval_RestoreThread(released);
    signalled = PyErr_CheckSignals() < 0;
    released = PyEval_SaveThread();
    return signalled;
  };
  bool stopped = false;
  {
    const keld::base::CancellationScope scope(&token);
    outcome = run_guarded(spec, inputs, interrupted, stopped);
  }
  PyEval_RestoreThread(released);

  if (signalled) return nullptr;
  if (token.cancelled()) {
    // Python's handler runs now; the KeyboardInterrupt it raises replaces
    // whatever the call came to. A handler that raises nothing leaves a
    // finished call's answer standing, but a call cut short has none.
    if (PyErr_CheckSignals() < 0) return nullptr;
    if (stopped || !outcome || !outcome->has_value()) {
      PyErr_SetNone(PyExc_KeyboardInterrupt);
      return nullptr;
    }
  }
  if (!outcome) return PyErr_NoMemory();
  if (!outcome->has_value()) {
    raise_runtime_error(outcome->error());
    return nullptr;
  }
  if (spec.reply == Reply::nothing) Py_RETURN_NONE;
  return to_str(outcome->value());
}

template <std::size_t I>
PyObject* trampoline(PyObject* /*module*/, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call(kFunctions[I], args, nargs, kwnames);
}

// PyMethodDef stores every calling convention under one pointer type; the
// detour through a plain function pointer tells the compiler the cast back
// (done by the interpreter, guided by METH_FASTCALL) is intended.
template <typename Function>
PyCFunction as_method(Function* function) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

template <std::size_t... I>
std::array<PyMethodDef, sizeof...(I)> make_method_defs(std::index_sequence<I...>) {
  return {PyMethodDef{kFunctions[I].name, as_method(&trampoline<I>), METH_FASTCALL | METH_KEYWORDS,
                      kFunctions[I].doc}...};
}

// The interpreter keeps pointers into these for as long as the functions live.
std::array<PyMethodDef, kFunctions.size()> g_method_defs =
    make_method_defs(std::make_index_sequence<kFunctions.size()>{});

// --- The module -------------------------------------------------------------

// Sets the attribute and appends its name to `__all__`, creating the list on
// first use. Takes over the reference to `value`, which may be null after a
// failed creation.
int add_public(PyObject* module, const char* name, PyObject* value) {
  if (value == nullptr) return -1;
  const int added = PyModule_AddObjectRef(module, name, value);
  Py_DECREF(value);
  if (added < 0) return -1;

  PyObject* dict = PyModule_GetDict(module);  // borrowed
  PyObject* all = PyDict_GetItemString(dict, "__all__");  // borrowed
  if (all == nullptr) {
    all = PyList_New(0);
    if (all == nullptr) return -1;
    const int stored = PyDict_SetItemString(dict, "__all__", all);
    Py_DECREF(all);
    if (stored < 0) return -1;
  }
  if (!PyList_Check(all)) {
    PyErr_SetString(PyExc_TypeError, "__all__ must be a list");
    return -1;
  }
  PyObject* entry = PyUnicode_FromString(name);
  if (entry == nullptr) return -1;
  const int appended = PyList_Append(all, entry);
  Py_DECREF(entry);
  return appended;
}

int exec_module(PyObject* module) {
  if (add_public(module, "__version__", PyUnicode_FromString(KELD_VERSION)) < 0) return -1;

  PyObject* module_name = PyModule_GetNameObject(module);
  if (module_name == nullptr) return -1;
  int status = 0;
  for (std::size_t i = 0; i < kFunctions.size() && status == 0; ++i) {
    status = add_public(module, kFunctions[i].name, PyCFunction_NewEx(&g_method_defs[i], module, module_name));
  }
  Py_DECREF(module_name);
  return status;
}

// What help(keld_calculations) shows first: what the module is, its five
// functions and where the document format is described.
constexpr const char* kModuleDoc =
    "keld_calculations: the structural-analysis engine that solves a model document.\n"
    "\n"
    "A model document is JSON text (nodes, members, supports, loads, analysis settings);\n"
    "the engine solves it and hands the same document back with its `results`.\n"
    "\n"
    "Functions (every argument is a str; each returns the document as JSON text, a str,\n"
    "except calculate_to_file, which returns None):\n"
    "  calculate_from_json(json_data)          solve, return the solved document\n"
    "  calculate_to_file(json_data, output_path)\n"
    "                                          solve, write the solved document to a file\n"
    "  calculate_from_file(path)               read a document file, solve, return it\n"
    "  load_keld_from_file(path)               read a document file, return it with its\n"
    "                                          defaults filled in, without solving\n"
    "  render_reports_from_json(json_data)     re-render the design-check reports of a\n"
    "                                          solved document\n"
    "\n"
    "Results are under results.loadcases[name] and results.loadcombinations[name].\n"
    "Every failure raises RuntimeError with a message to act on; a case that solves to\n"
    "a mechanism comes back with converged false and the error singular_model instead.\n"
    "\n"
    "The document format (a minimal document that solves, every record, units, local\n"
    "axes, results and their signs) is described in docs/format.md of the source tree.\n";

PyModuleDef_Slot g_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(&exec_module)},
    {0, nullptr},
};

PyModuleDef g_module = {
    PyModuleDef_HEAD_INIT,
    "keld_calculations",
    kModuleDoc,
    0,
    nullptr,  // functions are added by exec_module, in table order
    g_slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit_keld_calculations() { return PyModuleDef_Init(&g_module); }
