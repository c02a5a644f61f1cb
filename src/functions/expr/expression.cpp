/*
 * Turns formula text into a flat postfix program and runs it on a value stack. Tokens pass through
 * `to_rpn`, which reorders them with an explicit operator stack; `Expression::compile` then
 * resolves names to slots and table indexes while simulating the stack depth. That simulation
 * yields both the buffer size and the first fault, so evaluation can run its loop without checks
 * once `fault_` is known to be empty. The overload of `evaluate` that takes names turns them into
 * slot values and hands over to the span overload.
 */
#include "functions/expr/expression.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

namespace keld::expr {

namespace {

enum class Func { Sqrt, Abs, Sin, Cos, Tan, Ln, Exp, Min, Max, Pow };

struct FunctionInfo {
  std::string_view name;
  Func func;
  std::size_t arity;
};

// `compile` stores positions in this table as `Node::function`, and the arity decides how many
// values a call takes off the stack. `call` has room for two arguments, so a larger arity would
// need changes there, in `evaluate` and in the messages of `apply_func`.
constexpr std::array<FunctionInfo, 10> functions{{
    {"sqrt", Func::Sqrt, 1},
    {"abs", Func::Abs, 1},
    {"sin", Func::Sin, 1},
    {"cos", Func::Cos, 1},
    {"tan", Func::Tan, 1},
    {"ln", Func::Ln, 1},
    {"exp", Func::Exp, 1},
    {"min", Func::Min, 2},
    {"max", Func::Max, 2},
    {"pow", Func::Pow, 2},
}};

// The index of `name` in `functions`, or -1.
int find_function(std::string_view name) {
  for (std::size_t i = 0; i < functions.size(); ++i) {
    if (functions[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

// Arguments for a function of arity 1 are in a[0]; b is then unused.
double call(Func f, double a, double b) {
  switch (f) {
    case Func::Sqrt: return std::sqrt(a);
    case Func::Abs: return std::abs(a);
    case Func::Sin: return std::sin(a);
    case Func::Cos: return std::cos(a);
    case Func::Tan: return std::tan(a);
    case Func::Ln: return std::log(a);
    case Func::Exp: return std::exp(a);
    case Func::Min: return std::fmin(a, b);  // fmin and fmax return the other argument for a NaN
    case Func::Max: return std::fmax(a, b);
    case Func::Pow: return std::pow(a, b);
  }
  // Each enumerator returns above, so this is reached only for a value outside the enumeration.
  return std::nan("");
}

// An entry of the operator stack while converting to postfix.
struct Pending {
  enum Kind { Operator, Negate, LParen, Function } kind;
  char op = 0;       // Operator
  std::string name;  // Function
};

// Meaningful only for Operator and Negate: a parenthesis or function would fall into the default
// and look like a plus, so `to_rpn` tests `is_operator` first. With negation at 3, an incoming ^
// stays above it and an incoming * pops it: -2^2 becomes 2 2 ^ neg, -2*3 becomes 2 neg 3 *.
int precedence(const Pending& p) {
  if (p.kind == Pending::Negate) return 3;
  switch (p.op) {
    case '^': return 4;
    case '*':
    case '/': return 2;
    default: return 1;
  }
}

// Moves the name out, so the entry must be popped right after, as `pop_to_output` does. An LParen
// would come out as a Binary without an operator; callers rule it out beforehand.
RpnItem to_item(Pending&& p) {
  switch (p.kind) {
    case Pending::Negate: return {.kind = RpnKind::Negate};
    case Pending::Function: return {.kind = RpnKind::Function, .name = std::move(p.name)};
    default: return {.kind = RpnKind::Binary, .op = p.op};
  }
}

const std::string malformed = "malformed expression";
const std::string mismatched = "mismatched parentheses";

}  // namespace

std::expected<std::vector<RpnItem>, std::string> to_rpn(std::span<const Token> tokens) {
  std::vector<RpnItem> output;
  std::vector<Pending> stack;
  // Tells a prefix sign from a binary one. It starts true so that a leading sign counts as prefix.
  bool expecting_operand = true;
  const auto is_operator = [](const Pending& p) { return p.kind == Pending::Operator || p.kind == Pending::Negate; };
  const auto pop_to_output = [&] {
    output.push_back(to_item(std::move(stack.back())));
    stack.pop_back();
  };

  for (const Token& t : tokens) {
    switch (t.kind) {
      case TokenKind::Number:
        // Operands keep their infix order, so they go straight to the output. Two in a row, as in
        // "2 3", are accepted here; the depth count in `compile` reports them.
        output.push_back({.kind = RpnKind::Number, .number = t.number});
        expecting_operand = false;
        break;
      case TokenKind::Ident:
        output.push_back({.kind = RpnKind::Variable, .name = t.text});
        expecting_operand = false;
        break;
      case TokenKind::Func:
        // The function waits below its opening parenthesis until the closing one has sent out the
        // arguments.
        stack.push_back({.kind = Pending::Function, .name = t.text});
        expecting_operand = true;
        break;
      case TokenKind::Op:
        if (expecting_operand && t.op == '-') {
          // A prefix minus has no left operand, so nothing on the stack is
          // complete yet: it pops nothing, which lets it stand in an
          // exponent (2^-3 is 2^(-3)).
          stack.push_back({.kind = Pending::Negate});
        } else if (expecting_operand && t.op == '+') {
          // A prefix plus changes nothing.
        } else {
          const Pending incoming{.kind = Pending::Operator, .op = t.op};
          const int p = precedence(incoming);
          const bool left_associative = t.op != '^';
          // Stops at a parenthesis or function, which bounds the current operand. In 2-3-4 the
          // second minus meets an equal precedence and pops the first, giving 2 3 - 4 -; in 2^3^2
          // the first ^ stays, giving 2 3 2 ^ ^.
          while (!stack.empty() && is_operator(stack.back())) {
            const int top = precedence(stack.back());
            if (!(top > p || (left_associative && top == p))) break;
            pop_to_output();
          }
          stack.push_back(incoming);
          expecting_operand = true;
        }
        break;
      case TokenKind::LParen:
        stack.push_back({.kind = Pending::LParen});
        expecting_operand = true;
        break;
      // Completes one argument but leaves the parenthesis in place for the next. A comma outside
      // parentheses empties the stack, and the surplus value is found by `compile`.
      case TokenKind::Comma:
        while (!stack.empty() && stack.back().kind != Pending::LParen) pop_to_output();
        expecting_operand = true;
        break;
      case TokenKind::RParen:
        while (!stack.empty() && stack.back().kind != Pending::LParen) pop_to_output();
        if (stack.empty()) return std::unexpected(mismatched);
        stack.pop_back();
        // A function directly below the parenthesis owns the list just closed: max(1, 2) gives 1 2
        // max. It has to leave now, because later operators would stop at it instead of popping
        // it.
        if (!stack.empty() && stack.back().kind == Pending::Function) pop_to_output();
        expecting_operand = false;
        break;
    }
  }
  while (!stack.empty()) {
    if (stack.back().kind == Pending::LParen) return std::unexpected(mismatched);
    pop_to_output();
  }
  return output;
}

std::expected<double, std::string> apply_func(std::string_view name, std::span<const double> args) {
  const int index = find_function(name);
  if (index < 0) return std::unexpected(fmt::format("unknown function `{}`", name));
  const FunctionInfo& f = functions[static_cast<std::size_t>(index)];
  // Must come before `args[0]` is read, since the span may be empty.
  if (args.size() != f.arity) {
    return std::unexpected(f.arity == 1 ? fmt::format("`{}` expects 1 argument", name)
                                        : fmt::format("`{}` expects 2 arguments", name));
  }
  return call(f.func, args[0], f.arity == 2 ? args[1] : 0.0);
}

std::expected<Expression, std::string> Expression::compile(std::string_view text) {
  const auto tokens = tokenize(text);
  if (!tokens) return std::unexpected(tokens.error());
  auto rpn = to_rpn(*tokens);
  if (!rpn) return std::unexpected(rpn.error());

  Expression e;
  e.program_.reserve(rpn->size());
  // The depth of the value stack is the same in every evaluation, so the
  // faults of evaluation are found here, once: the first one met is kept.
  std::size_t depth = 0;
  std::unordered_map<std::string, std::size_t> slots;
  const auto fault = [&](std::string message) {
    // Nodes are appended after the switch, so the program's size is the index of the node at
    // fault. The scan goes on after a fault, which keeps `variables_` complete.
    if (!e.fault_) e.fault_ = Fault{e.program_.size(), std::move(message)};
  };
  for (RpnItem& item : *rpn) {
    Node node;
    switch (item.kind) {
      case RpnKind::Number:
        node.number = item.number;
        ++depth;
        break;
      case RpnKind::Variable: {
        node.code = Code::Variable;
        // The map copies the key, so the name is still whole when it is moved into `variables_`.
        // For x*y+x the slots are 0, 1 and 0.
        const auto [it, added] = slots.try_emplace(item.name, e.variables_.size());
        if (added) {
          e.variables_.push_back(std::move(item.name));
          e.first_use_.push_back(e.program_.size());
        }
        node.slot = it->second;
        ++depth;
        break;
      }
      case RpnKind::Negate:
        node.code = Code::Negate;
        if (depth < 1) fault(malformed);
        break;
      case RpnKind::Binary:
        switch (item.op) {
          case '+': node.code = Code::Add; break;
          case '-': node.code = Code::Subtract; break;
          case '*': node.code = Code::Multiply; break;
          case '/': node.code = Code::Divide; break;
          default: node.code = Code::Power; break;
        }
        if (depth < 2) fault(malformed);
        // Two values become one. With too few, the depth is set to 1 as if a result existed, which
        // keeps the unsigned count from wrapping.
        depth = depth < 2 ? 1 : depth - 1;
        break;
      case RpnKind::Function: {
        node.code = Code::Function;
        node.function = find_function(item.name);
        // An unknown function counts as taking one argument: foo() is reported for missing
        // arguments, foo(1) for its unknown name.
        const std::size_t arity = node.function < 0 ? 1 : functions[static_cast<std::size_t>(node.function)].arity;
        if (depth < arity) {
          fault(fmt::format("`{}` missing arguments", item.name));
        } else if (node.function < 0) {
          fault(fmt::format("unknown function `{}`", item.name));
        }
        depth = depth < arity ? 1 : depth - arity + 1;
        break;
      }
    }
    e.program_.push_back(node);
    e.max_depth_ = std::max(e.max_depth_, depth);
  }
  // Exactly one value must remain. Empty text leaves 0 and sqrt(1, 2) leaves 2, so both are
  // malformed unless an earlier fault was kept.
  if (depth != 1) fault(malformed);
  return e;
}

std::expected<double, std::string> Expression::evaluate(std::span<const double> values) const {
  if (values.size() != variables_.size()) {
    throw std::logic_error(fmt::format("an expression of {} variables was given {} values", variables_.size(), values.size()));
  }
  // Has to precede the loop: a program with a fault may hold a function index of -1 or take more
  // values than the stack has.
  if (fault_) return std::unexpected(fault_->message);

  // Short expressions keep their values on the machine stack.
  constexpr std::size_t local_depth = 32;
  std::array<double, local_depth> local{};
  std::vector<double> heap;
  double* base = local.data();
  // Depth counts values waiting at once, not operands: 1+2+3 needs 2, while 1+(2+3) needs 3.
  if (max_depth_ > local_depth) {
    heap.resize(max_depth_);
    base = heap.data();
  }
  double* top = base;  // one past the top value

  for (const Node& node : program_) {
    switch (node.code) {
      case Code::Number: *top++ = node.number; break;
      case Code::Variable: *top++ = values[node.slot]; break;
      case Code::Negate: top[-1] = -top[-1]; break;
      // After `--top` the right operand is still readable at `*top` and the left one is `top[-1]`:
      // 7-2 holds 7 and 2 and leaves 5.
      case Code::Add: --top; top[-1] += *top; break;
      case Code::Subtract: --top; top[-1] -= *top; break;
      case Code::Multiply: --top; top[-1] *= *top; break;
      case Code::Divide: --top; top[-1] /= *top; break;
      case Code::Power: --top; top[-1] = std::pow(top[-1], *top); break;
      case Code::Function: {
        const FunctionInfo& f = functions[static_cast<std::size_t>(node.function)];
        if (f.arity == 2) {
          --top;
          // The first argument lies deeper, so pow(2, 3) passes 2 as `a` and 3 as `b`.
          top[-1] = call(f.func, top[-1], *top);
        } else {
          top[-1] = call(f.func, top[-1], 0.0);
        }
        break;
      }
    }
  }
  return base[0];
}

std::expected<double, std::string> Expression::evaluate(const Values& values) const {
  std::vector<double> slots;
  slots.reserve(variables_.size());
  // Fills the slots in the order the span overload expects. For x+foo(1)+y the program is x 1 foo
  // + y +: a missing x is reported before foo at position 2, but a missing y at position 4 comes
  // after it.
  for (std::size_t i = 0; i < variables_.size(); ++i) {
    const auto it = values.find(variables_[i]);
    if (it == values.end()) {
      // Variables are numbered by first use, so this is the first missing
      // one an evaluation would meet; a fault before it comes first.
      if (fault_ && fault_->position < first_use_[i]) return std::unexpected(fault_->message);
      return std::unexpected(fmt::format("unknown variable `{}`", variables_[i]));
    }
    slots.push_back(it->second);
  }
  return evaluate(slots);
}

// Compiles anew on each call; for repeated evaluation of one text, keep the `Expression` instead.
std::expected<double, std::string> evaluate(std::string_view text, const Values& values) {
  const auto e = Expression::compile(text);
  if (!e) return std::unexpected(e.error());
  return e->evaluate(values);
}

}  // namespace keld::expr
