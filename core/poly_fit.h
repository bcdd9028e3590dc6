#pragma once

#include <vector>

// Least-squares polynomial fitting with Gauss-Jordan elimination (full
// pivoting). Errors raise EMathError (core/math_error.h).

using TRealVector = std::vector<double>;
using TRealMatrix = std::vector<TRealVector>;  // row by row, square

// y ~ c0 + c1*x + ... + c(m-1)*x^(m-1) through pointCount points with
// termCount = m terms. coefficients receives m values; fitValue is always 0.
void PolyFit(const double* x, const double* y, int pointCount, int termCount, double* coefficients,
             bool& error, double& fitValue);

// A[j][k] = sum_i P[i][j] * P[i][k], b[j] = sum_i y[i] * P[i][j], with P the
// table of powers (one row per point).
void BuildNormalEquations(const TRealMatrix& powers, const double* y, TRealMatrix& a, TRealVector& b);

// Solves a * solution = b. Sets error and raises on a singular matrix.
void GaussJordan(TRealMatrix a, TRealVector b, TRealVector& solution, bool& error);

// The elimination step: reduces a to the identity in place (b becomes the
// solution in pivot order). columnSwaps receives the (row, column) of each
// pivot in the order chosen; singular is set for a column chosen twice.
void GaussJordan2(TRealMatrix& a, TRealVector& b, std::vector<int>& pivotRows, std::vector<int>& pivotColumns,
                  std::vector<bool>& singular, bool& error);

void GaussJordanSwapRows(TRealMatrix& a, TRealVector& b, int row1, int row2);
void SwapReals(double& a, double& b);
