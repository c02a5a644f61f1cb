/*
 * Writes numbers, expressions and templates as display text. `substitute` works on the token list
 * and looks names up in the texts, while `render_template` scans for braces itself and passes
 * formulas to `evaluate`. Both write computed or literal numbers through `fmt_num`, so traces and
 * reports agree.
 */
#include "functions/expr/rendering.h"

#include <cmath>
#include <vector>

#include "base/number_format.h"
#include "functions/expr/tokenizer.h"

namespace keld::expr {

std::string fmt_num(double x) {
  if (x == 0.0) return "0";
  const double magnitude = std::abs(x);
  if (magnitude >= 0.001 && magnitude < 1e6) {
    // Four decimals guarantee a point, where the stripping of zeros stops: "100.0000" becomes
    // "100." and then "100". NaN and infinities fail the range test above and take the exponent
    // path.
    std::string s = base::fixed(x, 4);
    while (s.back() == '0') s.pop_back();
    while (s.back() == '.') s.pop_back();
    return s;
  }
  return base::exponent(x, 3);
}

std::string substitute(std::string_view text, const Texts& texts) {
  const auto tokens = tokenize(text);
  if (!tokens) return std::string(text);
  std::string out;
  const Token* previous = nullptr;
  for (const Token& t : *tokens) {
    // Tokens that attach to their left neighbour, or follow an opening parenthesis, get no space:
    // max(a,b) prints as "max(a, b)".
    const bool joined = t.kind == TokenKind::RParen || t.kind == TokenKind::Comma || t.kind == TokenKind::LParen ||
                        (previous && (previous->kind == TokenKind::Func || previous->kind == TokenKind::LParen));
    if (previous && !joined) out += ' ';
    switch (t.kind) {
      case TokenKind::Number: out += fmt_num(t.number); break;
      case TokenKind::Ident: {
        const auto it = texts.find(t.text);
        out += it == texts.end() ? t.text : it->second;
        break;
      }
      case TokenKind::Func: out += t.text; break;
      case TokenKind::Op: out += t.op; break;
      case TokenKind::LParen: out += '('; break;
      case TokenKind::RParen: out += ')'; break;
      case TokenKind::Comma: out += ','; break;
    }
    previous = &t;
  }
  return std::string(trim_white_space(out));
}

std::string render_template(std::string_view tmpl, const Texts& texts, const Values& values) {
  std::string out;
  out.reserve(tmpl.size());
  std::size_t pos = 0;
  while (pos < tmpl.size()) {
    const std::size_t open = tmpl.find("{{", pos);
    // Leaves `pos` before the unclosed braces, so the final append copies them too.
    if (open == std::string_view::npos) break;
    const std::size_t close = tmpl.find("}}", open + 2);
    if (close == std::string_view::npos) break;
    out.append(tmpl, pos, open - pos);
    const std::string_view placeholder = tmpl.substr(open, close + 2 - open);
    const std::string_view content = trim_white_space(tmpl.substr(open + 2, close - open - 2));
    if (!content.empty() && content.front() == '=') {
      const auto value = evaluate(content.substr(1), values);
      out += value ? fmt_num(*value) : std::string(placeholder);
    } else {
      const auto it = texts.find(content);
      out += it == texts.end() ? placeholder : std::string_view(it->second);
    }
    // Continues in the template, not in the output, so inserted text is not searched for
    // placeholders.
    pos = close + 2;
  }
  out.append(tmpl, pos);
  return out;
}

}  // namespace keld::expr
