#pragma once
// The check expression language: arithmetic on numbers and named variables
// with + - * / ^, unary minus and plus, parentheses, the functions sqrt, abs,
// sin, cos, tan (radians), ln, exp, min, max and pow, and the constant pi.
//
// Precedence, loosest first: + and - (left), * and / (left), unary minus,
// ^ (right). A unary minus takes the whole power that follows it and may
// stand in an exponent: -2^2 = -4, 2^-3 = 0.125, 2^3^2 = 512.
//
// An expression is compiled once (`Expression::compile`) and evaluated many
// times; the compiled form holds the postfix program with each variable
// resolved to a slot. Failures are error texts, never exceptions, and every
// arithmetic result is a value: 1/0 is inf and sqrt(-1) NaN, not errors.
// Parsing and evaluation use no recursion, so nesting depth is limited only
// by memory.

#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "functions/expr/tokenizer.h"

namespace keld::expr {

// Variable values by name; names are matched exactly (case-sensitive).
using Values = std::map<std::string, double, std::less<>>;

// One entry of the postfix form of an expression.
enum class RpnKind { Number, Variable, Negate, Binary, Function };
struct RpnItem {
  RpnKind kind = RpnKind::Number;
  double number = 0.0;  // Number
  char op = 0;          // Binary: + - * / ^
  std::string name;     // Variable; Function (lower-cased)

  bool operator==(const RpnItem&) const = default;
};

// The tokens in postfix order (shunting-yard), or "mismatched parentheses".
// A '+' where an operand is expected is dropped; a '-' there is a negation.
[[nodiscard]] std::expected<std::vector<RpnItem>, std::string> to_rpn(std::span<const Token> tokens);

// The function `name` (lower-case) applied to `args`: "unknown function
// `…`" for a name the language does not have, "`…` expects 1 argument" or
// "`…` expects 2 arguments" for the wrong count. min and max ignore a NaN
// argument.
[[nodiscard]] std::expected<double, std::string> apply_func(std::string_view name, std::span<const double> args);

class Expression {
 public:
  // Tokenizes and parses `text`: the tokenizer's errors or "mismatched
  // parentheses". Faults that show only in evaluation ("malformed
  // expression", "`…` missing arguments", "unknown function `…`") are found
  // here but reported by every evaluation, after any unknown variable
  // met earlier in the postfix order, as an evaluation step by step would.
  [[nodiscard]] static std::expected<Expression, std::string> compile(std::string_view text);

  // The distinct variable names, in the order of their first use in the
  // postfix program: the slots of `evaluate(std::span)`.
  [[nodiscard]] const std::vector<std::string>& variables() const { return variables_; }

  // The value with `values[i]` for `variables()[i]`. A span of another
  // size is a broken invariant (std::logic_error).
  [[nodiscard]] std::expected<double, std::string> evaluate(std::span<const double> values) const;

  // The value with the variables looked up by name: "unknown variable `…`"
  // for the first one missing.
  [[nodiscard]] std::expected<double, std::string> evaluate(const Values& values) const;

 private:
  enum class Code { Number, Variable, Negate, Add, Subtract, Multiply, Divide, Power, Function };
  struct Node {
    Code code = Code::Number;
    double number = 0.0;    // Number
    std::size_t slot = 0;   // Variable: index into variables_
    int function = 0;       // Function: index into the function table
  };
  // The first fault of evaluation and the position in the program where an
  // evaluation meets it (the program's size for a wrong count of results).
  struct Fault {
    std::size_t position = 0;
    std::string message;
  };

  std::vector<Node> program_;
  std::vector<std::string> variables_;
  std::vector<std::size_t> first_use_;  // program position of each variable's first use
  std::optional<Fault> fault_;
  std::size_t max_depth_ = 0;           // the deepest the value stack gets
};

// `text` evaluated with `values`: the first error of tokenizing, parsing or
// evaluation, or the value.
[[nodiscard]] std::expected<double, std::string> evaluate(std::string_view text, const Values& values);

}  // namespace keld::expr
