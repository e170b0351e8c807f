// The SQLSTATEs of an error of the layer, read from its message, where each
// diagnostic record has a line "[SQLSTATE] text".
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "odbc/errors.h"

inline std::vector<std::string> SqlStates(const EDatabaseError& e) {
    std::vector<std::string> states;
    std::istringstream lines(e.Message());
    for (std::string line; std::getline(lines, line);)
        if (line.size() >= 7 && line[0] == '[' && line[6] == ']')
            states.push_back(line.substr(1, 5));
    return states;
}

// The first record's SQLSTATE, "" for none.
inline std::string SqlState(const EDatabaseError& e) {
    std::vector<std::string> states = SqlStates(e);
    return states.empty() ? std::string() : states.front();
}
