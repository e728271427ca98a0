// Names ordered by how near they are to one the user wrote, for "did you
// mean" lists: the edit distance, ignoring case, then the given order.
#pragma once

#include <string>
#include <vector>

std::vector<std::string> nearestFirst(const std::string& wanted, std::vector<std::string> names);
