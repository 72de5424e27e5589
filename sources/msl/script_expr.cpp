#include "msl/script_expr.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "msl/script_convert.h"
#include "msl/script_eval.h"
#include "msl/script_interp.h"
#include "msl/script_lists.h"
#include "msl/script_parse.h"
#include "msl/script_result.h"

namespace {

enum Token {
    VALUE = 0,
    OPEN_PAREN,
    CLOSE_PAREN,
    COMMA,
    END,
    UNKNOWN,
    MULT = 8,
    DIVIDE,
    MOD,
    PLUS,
    MINUS,
    LEFT_SHIFT,
    RIGHT_SHIFT,
    LESS,
    GREATER,
    LEQ,
    GEQ,
    EQUAL,
    NEQ,
    BIT_AND,
    BIT_XOR,
    BIT_OR,
    AND,
    OR,
    QUESTY,
    COLON,
    UNARY_MINUS,
    NOT,
    BIT_NOT,
};

// Binding strength of each operator token, from MULT on.
const int precedence[] = {
    11, 11, 11, 10, 10, 9, 9, 8, 8, 8, 8, 7, 7, 6, 5, 4, 3, 2, 1, 1, 12, 12, 12,
};

const char* const operator_names[] = {
    "*", "/", "%", "+", "-", "<<", ">>", "<", ">", "<=", ">=", "==",
    "!=", "&", "^", "|", "&&", "||", "?", ":", "-", "!", "~",
};

constexpr int UNARY_PRECEDENCE = 12;

int prec(int token) { return precedence[token - MULT]; }

struct ExprState {
    const char* expr;  // the whole expression, for messages
    const char* p;     // the next character to read
    int token;
};

// White space as the "C" locale has it, whatever locale the program runs in.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

int syntax_error(ScriptInterp* interp, ExprState* state) {
    result_reset(interp);
    result_append(interp, "syntax error in expression \"", state->expr, "\"", nullptr);
    return SCRIPT_ERROR;
}

int integer_too_large(ScriptInterp* interp) {
    const char* message = "integer value too large to represent";
    result_reset(interp);
    result_set(interp, message, RESULT_STATIC);
    error_code_set(interp, "ARITH", "IOVERFLOW", message, nullptr);
    return SCRIPT_ERROR;
}

// The error for a library result that is not a finite number, or an errno the library set.
int float_error(ScriptInterp* interp, double value, int error_number) {
    result_reset(interp);
    if (error_number == EDOM || std::isnan(value)) {
        const char* message = "domain error: argument not in valid range";
        result_set(interp, message, RESULT_STATIC);
        error_code_set(interp, "ARITH", "DOMAIN", message, nullptr);
    } else if (error_number == ERANGE || std::isinf(value)) {
        if (value == 0.0) {
            const char* message = "floating-point value too small to represent";
            result_set(interp, message, RESULT_STATIC);
            error_code_set(interp, "ARITH", "UNDERFLOW", message, nullptr);
        } else {
            const char* message = "floating-point value too large to represent";
            result_set(interp, message, RESULT_STATIC);
            error_code_set(interp, "ARITH", "OVERFLOW", message, nullptr);
        }
    } else {
        char message[64];
        std::snprintf(message, sizeof message, "unknown floating-point error, errno = %d",
                      error_number);
        result_set(interp, message, RESULT_VOLATILE);
        error_code_set(interp, "ARITH", "UNKNOWN", message, nullptr);
    }
    return SCRIPT_ERROR;
}

bool float_failed(double value, int error_number) {
    return error_number == EDOM || error_number == ERANGE || !std::isfinite(value);
}

// Reads an unsigned integer in base 0 (decimal, 0x hex, leading-0 octal). Answers false when
// no digit was read; *too_large when the value needs more than 32 bits.
bool read_unsigned(const char* p, const char** end, uint32_t* value, bool* too_large) {
    // A short decimal number, what loops count with, is read here; anything else (octal,
    // hexadecimal, long) by strtoull.
    const char* q = p;
    uint32_t read_here = 0;
    while (is_digit(*q) && q - p < 9)
        read_here = read_here * 10 + static_cast<uint32_t>(*q++ - '0');
    if (q > p && (*p != '0' || q - p == 1) && !is_digit(*q) && *q != 'x' && *q != 'X') {
        *end = q;
        *value = read_here;
        *too_large = false;
        return true;
    }
    errno = 0;
    char* stop = nullptr;
    unsigned long long read = std::strtoull(p, &stop, 0);
    *end = stop;
    if (stop == p)
        return false;
    *too_large = errno == ERANGE || read > 0xFFFFFFFFull;
    *value = static_cast<uint32_t>(read);
    return true;
}

// Reads the text of a variable, a command or a quoted word as a value: an integer when the
// whole text is one, else a double, else the text itself.
int text_to_value(ScriptInterp* interp, const char* text, ExprValue* value) {
    const char* p = text;
    while (is_space(*p))
        ++p;
    const char* number = p;
    bool negative = false;
    if (*p == '-' || *p == '+') {
        negative = *p == '-';
        ++p;
    }
    if (is_digit(*p) || *p == '.') {
        const char* end = nullptr;
        uint32_t bits = 0;
        bool too_large = false;
        if (is_digit(*p) && read_unsigned(p, &end, &bits, &too_large) && *end == '\0') {
            if (too_large)
                return integer_too_large(interp);
            value->kind = EXPR_INT;
            value->int_value = static_cast<int32_t>(negative ? 0u - bits : bits);
            return SCRIPT_OK;
        }
        errno = 0;
        char* stop = nullptr;
        double d = std::strtod(number, &stop);
        if (stop != number && *stop == '\0') {
            if (errno == ERANGE)
                return float_error(interp, d, errno);
            value->kind = EXPR_DOUBLE;
            value->double_value = d;
            return SCRIPT_OK;
        }
    }
    value->kind = EXPR_STRING;
    value->text = text;
    return SCRIPT_OK;
}

void load_math_functions(ScriptInterp* interp);
int get_value(ScriptInterp* interp, ExprState* state, int min_prec, ExprValue* value);

// A variable, a bracketed command, or a quoted or braced word: its text read as a value.
__attribute__((noinline)) int lex_substitution(ScriptInterp* interp, ExprState* state,
                                               const char* p, ExprValue* value) {
    char c = *p;
    if (c == '$') {
        // The variable's value is read where it lies: nothing runs before it is converted.
        const char* text = parse_variable(interp, p, &state->p);
        if (!text)
            return SCRIPT_ERROR;
        if (!interp->no_eval)
            return text_to_value(interp, text, value);
        value->kind = EXPR_INT;
        value->int_value = 0;
        return SCRIPT_OK;
    }
    {
        char space[PARSE_BUFFER_STATIC];
        ParseBuffer pb;
        parse_buffer_init(&pb, space, sizeof space);
        const char* end = p + 1;
        int code = SCRIPT_OK;
        if (c == '[') {
            code = parse_nested_command(interp, p + 1, 0, &end, &pb);
        } else if (c == '"') {
            code = parse_quotes(interp, p + 1, '"', 0, &end, &pb);
        } else {
            code = parse_braces(interp, p + 1, &end, &pb);
        }
        if (code == SCRIPT_OK) {
            if (pb.next > pb.end)
                parse_buffer_grow(&pb, 1);
            *pb.next = '\0';
            if (interp->no_eval && c == '[') {
                value->kind = EXPR_INT;
                value->int_value = 0;
            } else {
                code = text_to_value(interp, pb.buffer, value);
            }
        }
        parse_buffer_free(&pb);
        state->p = end;
        return code;
    }

}

// Reads the next token; a value token fills *value.
int lex(ScriptInterp* interp, ExprState* state, ExprValue* value) {
    const char* p = state->p;
    while (is_space(*p))
        ++p;
    if (*p == '\0') {
        state->p = p;
        state->token = END;
        return SCRIPT_OK;
    }
    if (is_digit(*p) || *p == '.') {
        const char* end = nullptr;
        uint32_t bits = 0;
        bool too_large = false;
        if (read_unsigned(p, &end, &bits, &too_large) && *end != '.' && *end != '8' &&
            *end != '9' && *end != 'e' && *end != 'E') {
            if (too_large)
                return integer_too_large(interp);
            value->kind = EXPR_INT;
            value->int_value = static_cast<int32_t>(bits);
            state->p = end;
            state->token = VALUE;
            return SCRIPT_OK;
        }
        bool integer_prefix = end != p;
        errno = 0;
        char* stop = nullptr;
        double d = std::strtod(p, &stop);
        if (stop == p) {
            if (integer_prefix) {
                result_reset(interp);
                result_set(interp, "poorly-formed floating-point value", RESULT_STATIC);
                return SCRIPT_ERROR;
            }
        } else {
            if (errno == ERANGE)
                return float_error(interp, d, errno);
            value->kind = EXPR_DOUBLE;
            value->double_value = d;
            state->p = stop;
            state->token = VALUE;
            return SCRIPT_OK;
        }
    }

    char c = *p;
    state->token = VALUE;
    if (c == '$' || c == '[' || c == '"' || c == '{')
        return lex_substitution(interp, state, p, value);

    struct TwoChar {
        char first, second;
        int token;
    };
    static const TwoChar pairs[] = {
        {'<', '<', LEFT_SHIFT}, {'>', '>', RIGHT_SHIFT}, {'<', '=', LEQ}, {'>', '=', GEQ},
        {'=', '=', EQUAL},      {'!', '=', NEQ},         {'&', '&', AND}, {'|', '|', OR},
    };
    for (const TwoChar& t : pairs) {
        if (c == t.first && p[1] == t.second) {
            state->p = p + 2;
            state->token = t.token;
            return SCRIPT_OK;
        }
    }
    static const char singles[] = "()*/%+-<>&^|?:!~,";
    static const int single_tokens[] = {OPEN_PAREN, CLOSE_PAREN, MULT,  DIVIDE, MOD,     PLUS,
                                        MINUS,      LESS,        GREATER, BIT_AND, BIT_XOR,
                                        BIT_OR,     QUESTY,      COLON, NOT,    BIT_NOT, COMMA};
    if (const char* s = std::strchr(singles, c)) {
        state->p = p + 1;
        state->token = single_tokens[s - singles];
        return SCRIPT_OK;
    }

    if (std::isalpha(static_cast<unsigned char>(c))) {
        const char* start = p;
        while (std::isalnum(static_cast<unsigned char>(*p)) || *p == '_')
            ++p;
        std::string name(start, p);
        while (is_space(*p))
            ++p;
        if (*p != '(')
            return syntax_error(interp, state);
        if (!(interp->flags & MATH_FUNCS_LOADED))
            load_math_functions(interp);
        Tcl_HashEntry* entry = Tcl_FindHashEntry(&interp->math_function_table, name.c_str());
        if (!entry) {
            result_reset(interp);
            result_append(interp, "unknown math function \"", name.c_str(), "\"", nullptr);
            return SCRIPT_ERROR;
        }
        MathFunc func = *Tcl_GetHashPtr<MathFunc>(entry);
        state->p = p + 1;
        ExprValue args[MATH_MAX_ARGS];
        if (func.num_args == 0) {
            int code = lex(interp, state, value);
            if (code != SCRIPT_OK)
                return code;
            if (state->token != CLOSE_PAREN)
                return syntax_error(interp, state);
        }
        for (int i = 0; i < func.num_args; ++i) {
            int code = get_value(interp, state, -1, &args[i]);
            if (code != SCRIPT_OK)
                return code;
            if (args[i].kind == EXPR_STRING) {
                result_reset(interp);
                result_set(interp, "argument to math function didn't have numeric value",
                           RESULT_STATIC);
                return SCRIPT_ERROR;
            }
            if (func.arg_kinds[i] == EXPR_DOUBLE && args[i].kind == EXPR_INT) {
                args[i].kind = EXPR_DOUBLE;
                args[i].double_value = args[i].int_value;
            } else if (func.arg_kinds[i] == EXPR_INT && args[i].kind == EXPR_DOUBLE) {
                args[i].kind = EXPR_INT;
                args[i].int_value = static_cast<int32_t>(args[i].double_value);
            }
            bool last = i == func.num_args - 1;
            if (state->token == CLOSE_PAREN && !last) {
                result_reset(interp);
                result_set(interp, "too few arguments for math function", RESULT_STATIC);
                return SCRIPT_ERROR;
            }
            if (state->token == COMMA && last) {
                result_reset(interp);
                result_set(interp, "too many arguments for math function", RESULT_STATIC);
                return SCRIPT_ERROR;
            }
            if (state->token != (last ? CLOSE_PAREN : COMMA))
                return syntax_error(interp, state);
        }
        state->token = VALUE;
        if (interp->no_eval) {
            value->kind = EXPR_INT;
            value->int_value = 0;
            return SCRIPT_OK;
        }
        return func.proc(func.client_data, interp, args, value);
    }

    state->p = p + 1;
    state->token = UNKNOWN;
    return SCRIPT_OK;
}

int operand_error(ScriptInterp* interp, const ExprValue& value, int op) {
    result_reset(interp);
    result_append(interp, "can't use ",
                  value.kind == EXPR_DOUBLE ? "floating-point value" : "non-numeric string",
                  " as operand of \"", operator_names[op - MULT], "\"", nullptr);
    return SCRIPT_ERROR;
}

void value_to_text(ScriptInterp* interp, ExprValue* value) {
    char buffer[PRINT_DOUBLE_SPACE];
    if (value->kind == EXPR_INT) {
        value->text = format_int(value->int_value, buffer);
    } else if (value->kind == EXPR_DOUBLE) {
        print_double(interp, value->double_value, buffer);
        value->text = buffer;
    }
    value->kind = EXPR_STRING;
}

// The truth of the left side of "&&", "||" and "?".
int truth(ScriptInterp* interp, const ExprValue& value, int op, bool* result) {
    if (value.kind == EXPR_INT)
        *result = value.int_value != 0;
    else if (value.kind == EXPR_DOUBLE)
        *result = value.double_value != 0.0;
    else if (interp->no_eval)
        *result = false;
    else
        return operand_error(interp, value, op);
    return SCRIPT_OK;
}

void set_int(ExprValue* value, int32_t i) {
    value->kind = EXPR_INT;
    value->int_value = i;
}

int divide_by_zero(ScriptInterp* interp) {
    const char* message = "divide by zero";
    result_reset(interp);
    result_set(interp, message, RESULT_STATIC);
    error_code_set(interp, "ARITH", "DIVZERO", message, nullptr);
    return SCRIPT_ERROR;
}

int apply_binary(ScriptInterp* interp, int op, ExprValue* left, ExprValue* right) {
    if (interp->no_eval) {
        set_int(left, 0);
        return SCRIPT_OK;
    }
    if (op >= LESS && op <= NEQ) {
        int cmp = 0;
        if (left->kind == EXPR_STRING || right->kind == EXPR_STRING) {
            value_to_text(interp, left);
            value_to_text(interp, right);
            cmp = std::strcmp(left->text.c_str(), right->text.c_str());
        } else if (left->kind == EXPR_INT && right->kind == EXPR_INT) {
            cmp = left->int_value < right->int_value ? -1 : left->int_value > right->int_value;
        } else {
            double a = left->kind == EXPR_INT ? left->int_value : left->double_value;
            double b = right->kind == EXPR_INT ? right->int_value : right->double_value;
            cmp = a < b ? -1 : a > b ? 1 : 0;
        }
        bool r = false;
        switch (op) {
        case LESS: r = cmp < 0; break;
        case GREATER: r = cmp > 0; break;
        case LEQ: r = cmp <= 0; break;
        case GEQ: r = cmp >= 0; break;
        case EQUAL: r = cmp == 0; break;
        default: r = cmp != 0; break;
        }
        set_int(left, r ? 1 : 0);
        return SCRIPT_OK;
    }
    if (left->kind == EXPR_STRING)
        return operand_error(interp, *left, op);
    if (right->kind == EXPR_STRING)
        return operand_error(interp, *right, op);
    bool integer_only = op == MOD || op == LEFT_SHIFT || op == RIGHT_SHIFT || op == BIT_AND ||
                        op == BIT_XOR || op == BIT_OR;
    if (integer_only) {
        if (left->kind != EXPR_INT)
            return operand_error(interp, *left, op);
        if (right->kind != EXPR_INT)
            return operand_error(interp, *right, op);
    }
    if (left->kind == EXPR_INT && right->kind == EXPR_INT) {
        int32_t a = left->int_value;
        int32_t b = right->int_value;
        uint32_t ua = static_cast<uint32_t>(a);
        uint32_t ub = static_cast<uint32_t>(b);
        uint32_t r = 0;
        switch (op) {
        case MULT: r = ua * ub; break;
        case PLUS: r = ua + ub; break;
        case MINUS: r = ua - ub; break;
        case DIVIDE:
        case MOD: {
            if (b == 0)
                return divide_by_zero(interp);
            int32_t q = 0;
            int32_t m = 0;
            if (b == -1) {
                q = static_cast<int32_t>(0u - ua);
                m = 0;
            } else {
                q = a / b;
                m = a % b;
                if (m != 0 && ((m < 0) != (b < 0))) {
                    q -= 1;
                    m += b;
                }
            }
            r = static_cast<uint32_t>(op == DIVIDE ? q : m);
            break;
        }
        case LEFT_SHIFT: r = ua << (ub & 31u); break;
        case RIGHT_SHIFT: r = static_cast<uint32_t>(a >> (ub & 31u)); break;
        case BIT_AND: r = ua & ub; break;
        case BIT_XOR: r = ua ^ ub; break;
        default: r = ua | ub; break;
        }
        set_int(left, static_cast<int32_t>(r));
        return SCRIPT_OK;
    }
    double a = left->kind == EXPR_INT ? left->int_value : left->double_value;
    double b = right->kind == EXPR_INT ? right->int_value : right->double_value;
    double r = 0.0;
    switch (op) {
    case MULT: r = a * b; break;
    case PLUS: r = a + b; break;
    case MINUS: r = a - b; break;
    default:
        if (b == 0.0)
            return divide_by_zero(interp);
        r = a / b;
        break;
    }
    left->kind = EXPR_DOUBLE;
    left->double_value = r;
    return SCRIPT_OK;
}

int apply_unary(ScriptInterp* interp, int op, ExprValue* value) {
    if (interp->no_eval) {
        set_int(value, 0);
        return SCRIPT_OK;
    }
    if (value->kind == EXPR_STRING || (op == BIT_NOT && value->kind == EXPR_DOUBLE))
        return operand_error(interp, *value, op);
    if (op == UNARY_MINUS) {
        if (value->kind == EXPR_INT)
            value->int_value = static_cast<int32_t>(0u - static_cast<uint32_t>(value->int_value));
        else
            value->double_value = -value->double_value;
    } else if (op == NOT) {
        bool zero = value->kind == EXPR_INT ? value->int_value == 0 : value->double_value == 0.0;
        set_int(value, zero ? 1 : 0);
    } else {
        value->int_value = ~value->int_value;
    }
    return SCRIPT_OK;
}

// Reads a term and then the operators that bind tighter than min_prec; leaves the first
// operator it did not take in state->token. Every level counts against the interpreter's
// nesting limit, so a deep expression fails instead of exhausting the stack.
int get_value_nested(ScriptInterp* interp, ExprState* state, int min_prec, ExprValue* value) {
    int code = lex(interp, state, value);
    if (code != SCRIPT_OK)
        return code;
    if (state->token == OPEN_PAREN) {
        code = get_value(interp, state, -1, value);
        if (code != SCRIPT_OK)
            return code;
        if (state->token != CLOSE_PAREN) {
            result_reset(interp);
            result_append(interp, "unmatched parentheses in expression \"", state->expr, "\"",
                          nullptr);
            return SCRIPT_ERROR;
        }
        ExprValue ignored;
        code = lex(interp, state, &ignored);
        if (code == SCRIPT_OK && state->token == VALUE)
            return syntax_error(interp, state);
    } else {
        if (state->token == MINUS)
            state->token = UNARY_MINUS;
        if (state->token == UNARY_MINUS || state->token == NOT || state->token == BIT_NOT) {
            int op = state->token;
            code = get_value(interp, state, UNARY_PRECEDENCE, value);
            if (code != SCRIPT_OK)
                return code;
            code = apply_unary(interp, op, value);
        } else if (state->token != VALUE) {
            return syntax_error(interp, state);
        } else {
            ExprValue ignored;
            code = lex(interp, state, &ignored);
            if (code == SCRIPT_OK && state->token == VALUE)
                return syntax_error(interp, state);
        }
    }
    if (code != SCRIPT_OK)
        return code;

    for (;;) {
        int op = state->token;
        if (op == END || op == CLOSE_PAREN || op == COMMA)
            return SCRIPT_OK;
        if (op < MULT || op >= UNARY_MINUS)
            return syntax_error(interp, state);
        if (prec(op) <= min_prec)
            return SCRIPT_OK;
        if (op == COLON) {
            result_reset(interp);
            result_set(interp, "can't have : operator without ? first", RESULT_STATIC);
            return SCRIPT_ERROR;
        }
        ExprValue right;
        if (op == AND || op == OR) {
            bool left_true = false;
            code = truth(interp, *value, op, &left_true);
            if (code != SCRIPT_OK)
                return code;
            bool decided = (op == AND) ? !left_true : left_true;
            if (decided)
                interp->no_eval++;
            code = get_value(interp, state, prec(op), &right);
            if (decided)
                interp->no_eval--;
            if (code != SCRIPT_OK)
                return code;
            if (decided) {
                set_int(value, left_true ? 1 : 0);
            } else {
                bool right_true = false;
                code = truth(interp, right, op, &right_true);
                if (code != SCRIPT_OK)
                    return code;
                set_int(value, right_true ? 1 : 0);
            }
            continue;
        }
        if (op == QUESTY) {
            bool condition = false;
            code = truth(interp, *value, op, &condition);
            if (code != SCRIPT_OK)
                return code;
            if (!condition)
                interp->no_eval++;
            code = get_value(interp, state, prec(QUESTY), &right);
            if (!condition)
                interp->no_eval--;
            if (code != SCRIPT_OK)
                return code;
            if (state->token != COLON)
                return syntax_error(interp, state);
            ExprValue other;
            if (condition)
                interp->no_eval++;
            code = get_value(interp, state, prec(QUESTY) - 1, &other);
            if (condition)
                interp->no_eval--;
            if (code != SCRIPT_OK)
                return code;
            *value = condition ? std::move(right) : std::move(other);
            continue;
        }
        code = get_value(interp, state, prec(op), &right);
        if (code != SCRIPT_OK)
            return code;
        code = apply_binary(interp, op, value, &right);
        if (code != SCRIPT_OK)
            return code;
    }
}

int get_value(ScriptInterp* interp, ExprState* state, int min_prec, ExprValue* value) {
    if (!nesting_enter(interp)) {
        result_reset(interp);
        result_set(interp, NESTING_MESSAGE, RESULT_STATIC);
        return SCRIPT_ERROR;
    }
    int code = get_value_nested(interp, state, min_prec, value);
    nesting_leave(interp);
    return code;
}

// Math functions.

int one_arg_func(void* client_data, ScriptInterp* interp, ExprValue* args, ExprValue* result) {
    auto f = reinterpret_cast<double (*)(double)>(client_data);
    errno = 0;
    double r = f(args[0].double_value);
    if (float_failed(r, errno))
        return float_error(interp, r, errno);
    result->kind = EXPR_DOUBLE;
    result->double_value = r;
    return SCRIPT_OK;
}

int two_arg_func(void* client_data, ScriptInterp* interp, ExprValue* args, ExprValue* result) {
    auto f = reinterpret_cast<double (*)(double, double)>(client_data);
    errno = 0;
    double r = f(args[0].double_value, args[1].double_value);
    if (float_failed(r, errno))
        return float_error(interp, r, errno);
    result->kind = EXPR_DOUBLE;
    result->double_value = r;
    return SCRIPT_OK;
}

int abs_func(void*, ScriptInterp* interp, ExprValue* args, ExprValue* result) {
    if (args[0].kind == EXPR_DOUBLE) {
        result->kind = EXPR_DOUBLE;
        result->double_value = std::fabs(args[0].double_value);
        return SCRIPT_OK;
    }
    if (args[0].int_value == INT32_MIN)
        return integer_too_large(interp);
    set_int(result, args[0].int_value < 0 ? -args[0].int_value : args[0].int_value);
    return SCRIPT_OK;
}

int double_func(void*, ScriptInterp*, ExprValue* args, ExprValue* result) {
    result->kind = EXPR_DOUBLE;
    result->double_value =
        args[0].kind == EXPR_INT ? args[0].int_value : args[0].double_value;
    return SCRIPT_OK;
}

int int_func(void*, ScriptInterp* interp, ExprValue* args, ExprValue* result) {
    if (args[0].kind == EXPR_INT) {
        set_int(result, args[0].int_value);
        return SCRIPT_OK;
    }
    double d = args[0].double_value;
    if (!(d >= -2147483648.0 && d <= 2147483647.0))
        return integer_too_large(interp);
    set_int(result, static_cast<int32_t>(d));
    return SCRIPT_OK;
}

int round_func(void*, ScriptInterp* interp, ExprValue* args, ExprValue* result) {
    if (args[0].kind == EXPR_INT) {
        set_int(result, args[0].int_value);
        return SCRIPT_OK;
    }
    double d = args[0].double_value;
    if (d >= 0.0) {
        if (!(d < 2147483647.5))
            return integer_too_large(interp);
        set_int(result, static_cast<int32_t>(d + 0.5));
    } else {
        if (!(d > -2147483648.5))
            return integer_too_large(interp);
        set_int(result, static_cast<int32_t>(d - 0.5));
    }
    return SCRIPT_OK;
}

double square_root(double x) { return std::sqrt(x); }

template <double (*F)(double)>
double wrap1(double x) {
    return F(x);
}
template <double (*F)(double, double)>
double wrap2(double x, double y) {
    return F(x, y);
}

void load_math_functions(ScriptInterp* interp) {
    interp->flags |= MATH_FUNCS_LOADED;
    struct One {
        const char* name;
        double (*f)(double);
    };
    static const One ones[] = {
        {"acos", &wrap1<::acos>},   {"asin", &wrap1<::asin>},   {"atan", &wrap1<::atan>},
        {"ceil", &wrap1<::ceil>},   {"cos", &wrap1<::cos>},     {"cosh", &wrap1<::cosh>},
        {"exp", &wrap1<::exp>},     {"floor", &wrap1<::floor>}, {"log", &wrap1<::log>},
        {"log10", &wrap1<::log10>}, {"sin", &wrap1<::sin>},     {"sinh", &wrap1<::sinh>},
        {"sqrt", &square_root},     {"tan", &wrap1<::tan>},     {"tanh", &wrap1<::tanh>},
    };
    const int one_double[] = {EXPR_DOUBLE};
    const int two_doubles[] = {EXPR_DOUBLE, EXPR_DOUBLE};
    const int either[] = {EXPR_EITHER};
    for (const One& f : ones)
        math_func_create(interp, f.name, 1, one_double, &one_arg_func,
                         reinterpret_cast<void*>(f.f));
    math_func_create(interp, "atan2", 2, two_doubles, &two_arg_func,
                     reinterpret_cast<void*>(&wrap2<::atan2>));
    math_func_create(interp, "fmod", 2, two_doubles, &two_arg_func,
                     reinterpret_cast<void*>(&wrap2<::fmod>));
    math_func_create(interp, "pow", 2, two_doubles, &two_arg_func,
                     reinterpret_cast<void*>(&wrap2<::pow>));
    math_func_create(interp, "abs", 1, either, &abs_func, nullptr);
    math_func_create(interp, "double", 1, either, &double_func, nullptr);
    math_func_create(interp, "int", 1, either, &int_func, nullptr);
    math_func_create(interp, "round", 1, either, &round_func, nullptr);
}

}  // namespace

void math_func_create(ScriptInterp* interp, const char* name, int num_args, const int* arg_kinds,
                      MathFuncProc proc, void* client_data) {
    if (!(interp->flags & MATH_FUNCS_LOADED))
        load_math_functions(interp);
    int is_new = 0;
    Tcl_HashEntry* entry = Tcl_CreateHashEntry(&interp->math_function_table, name, &is_new);
    MathFunc* func = nullptr;
    if (is_new) {
        func = static_cast<MathFunc*>(std::calloc(1, sizeof(MathFunc)));
        Tcl_SetHashPtr(entry, func);
    } else {
        func = Tcl_GetHashPtr<MathFunc>(entry);
    }
    if (num_args > MATH_MAX_ARGS)
        num_args = MATH_MAX_ARGS;
    if (num_args < 0)
        num_args = 0;
    func->num_args = num_args;
    for (int i = 0; i < num_args; ++i)
        func->arg_kinds[i] = arg_kinds[i];
    func->proc = proc;
    func->client_data = client_data;
}

int expr_eval(ScriptInterp* interp, const char* text, ExprValue* value) {
    ExprState state{text, text, END};
    int code = get_value(interp, &state, -1, value);
    if (code != SCRIPT_OK)
        return code;
    if (state.token != END)
        return syntax_error(interp, &state);
    if (value->kind == EXPR_DOUBLE && !std::isfinite(value->double_value))
        return float_error(interp, value->double_value, 0);
    return SCRIPT_OK;
}

int expr_string(ScriptInterp* interp, const char* text) {
    ExprValue value;
    int code = expr_eval(interp, text, &value);
    if (code != SCRIPT_OK)
        return code;
    if (value.kind == EXPR_INT) {
        result_set_int(interp, value.int_value);
    } else if (value.kind == EXPR_DOUBLE) {
        char buffer[PRINT_DOUBLE_SPACE];
        print_double(interp, value.double_value, buffer);
        result_set(interp, buffer, RESULT_VOLATILE);
    } else {
        result_set(interp, value.text.c_str(), RESULT_VOLATILE);
    }
    return SCRIPT_OK;
}

int expr_boolean(ScriptInterp* interp, const char* text, int* result) {
    // A condition that is one bare word ("yes", "off") is read as a boolean word; as an
    // expression it would be a syntax error.
    const char* p = text;
    while (is_space(*p))
        ++p;
    const char* word = p;
    while (std::isalnum(static_cast<unsigned char>(*p)))
        ++p;
    const char* word_end = p;
    while (is_space(*p))
        ++p;
    if (std::isalpha(static_cast<unsigned char>(*word)) && *p == '\0') {
        std::string bare(word, word_end);
        return parse_boolean(interp, bare.c_str(), result) == 0 ? SCRIPT_OK : SCRIPT_ERROR;
    }
    ExprValue value;
    int code = expr_eval(interp, text, &value);
    if (code != SCRIPT_OK)
        return code;
    if (value.kind == EXPR_INT) {
        *result = value.int_value != 0;
    } else if (value.kind == EXPR_DOUBLE) {
        *result = value.double_value != 0.0;
    } else {
        result_reset(interp);
        if (parse_boolean(interp, value.text.c_str(), result) != 0)
            return SCRIPT_ERROR;
    }
    return SCRIPT_OK;
}

int Msl_ExprCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc < 2)
        return usage_error(interp, argv[0], "arg ?arg ...?");
    if (argc == 2)
        return expr_string(interp, argv[1]);
    std::string joined = argv[1];
    for (int i = 2; i < argc; ++i) {
        joined += ' ';
        joined += argv[i];
        if (static_cast<long long>(joined.size()) > interp->value_limit)
            return result_too_long(interp);
    }
    return expr_string(interp, joined.c_str());
}
