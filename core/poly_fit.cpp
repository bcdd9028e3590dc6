/*
 * Fits a polynomial by least squares. PolyFit tabulates powers of x, BuildNormalEquations forms
 * the symmetric normal equations, and GaussJordan checks their shapes and solves them through
 * GaussJordan2. GaussJordan2 eliminates in place with full pivoting; when a pivot is too small it
 * sets error and raises EMathError. Row swaps move each pivot onto the diagonal, so b ends in
 * variable order.
 */
#include "core/poly_fit.h"

#include "core/math_error.h"

#include <cfloat>
#include <cmath>
#include <utility>

void SwapReals(double& a, double& b) { std::swap(a, b); }

void GaussJordanSwapRows(TRealMatrix& a, TRealVector& b, int row1, int row2) {
    if (row1 == row2) return;
    std::swap(a[row1], a[row2]);
    SwapReals(b[row1], b[row2]);
}

void GaussJordan2(TRealMatrix& a, TRealVector& b, std::vector<int>& pivotRows, std::vector<int>& pivotColumns,
                  std::vector<bool>& singular, bool& error) {
    const int m = static_cast<int>(a.size());
    pivotRows.assign(m, 0);
    pivotColumns.assign(m, 0);
    singular.assign(m, false);
    // used[k] becomes 1 once column k has served as pivot. Each pivot row is swapped to the row of
    // its column, so the same index also marks that row as done.
    std::vector<int> used(m, 0);

    // A pivot is taken for zero when it is no larger than the rounding left
    // by eliminating elements of the size that the not yet used rows and
    // columns held at the start: that keeps badly scaled systems (powers of
    // x in a fit) solvable and still catches dependent rows.
    const TRealMatrix original = a;
    auto roundingLevel = [&]() {
        double level = 0;
        for (int j = 0; j < m; ++j) {
            if (used[j] != 0) continue;
            for (int k = 0; k < m; ++k)
                if (used[k] == 0) level = std::max(level, std::fabs(original[j][k]));
        }
        // With m = 3 and a largest unused original element of 1e6, the threshold is 1e6 * 8 * 3 *
        // 2.2e-16, about 5.3e-9.
        return level * 8 * m * DBL_EPSILON;
    };

    for (int step = 0; step < m; ++step) {
        // Starting below zero makes the first unused element win even when it is 0, so a pivot
        // position is always set. The >= lets the last of several equal maxima win.
        double best = -1;
        int pivotRow = 0, pivotColumn = 0;
        for (int j = 0; j < m; ++j) {
            if (used[j] == 1) continue;
            for (int k = 0; k < m; ++k) {
                if (used[k] == 0) {
                    if (std::fabs(a[j][k]) >= best) {
                        best = std::fabs(a[j][k]);
                        pivotRow = j;
                        pivotColumn = k;
                    }
                } else if (used[k] > 1) {
                    singular[k] = true;
                    error = true;
                    throw EMathError(QStringLiteral("Error in GaussJordan2: matrix is singular"));
                }
            }
        }
        const double tiny = roundingLevel();
        ++used[pivotColumn];
        // The column is already marked used, so singular records it. A NaN or infinite pivot is
        // refused as well.
        if (best <= tiny || best == 0 || !std::isfinite(best)) {
            singular[pivotColumn] = true;
            error = true;
            throw EMathError(QStringLiteral("Error in GaussJordan2: matrix is singular"));
        }
        GaussJordanSwapRows(a, b, pivotRow, pivotColumn);
        pivotRows[step] = pivotRow;
        pivotColumns[step] = pivotColumn;

        auto& prow = a[pivotColumn];
        const double inverse = 1.0 / prow[pivotColumn];
        prow[pivotColumn] = 1.0;
        for (int k = 0; k < m; ++k) prow[k] *= inverse;
        b[pivotColumn] *= inverse;
        for (int j = 0; j < m; ++j) {
            if (j == pivotColumn) continue;
            const double factor = a[j][pivotColumn];
            // Rows already zero in the pivot column are skipped. Any other row has factor times
            // the pivot row subtracted, and its pivot-column entry, zeroed first, ends as
            // -factor/pivot.
            if (factor == 0) continue;
            a[j][pivotColumn] = 0.0;
            for (int k = 0; k < m; ++k) a[j][k] -= prow[k] * factor;
            b[j] -= b[pivotColumn] * factor;
        }
    }
}

void GaussJordan(TRealMatrix a, TRealVector b, TRealVector& solution, bool& error) {
    const int m = static_cast<int>(a.size());
    if (static_cast<int>(b.size()) != m)
        throw EMathError(QStringLiteral("Error in GaussJordan: matrix and right-hand side differ in size"));
    for (const auto& row : a)
        if (static_cast<int>(row.size()) != m)
            throw EMathError(QStringLiteral("Error in GaussJordan: matrix is not square"));
    std::vector<int> pivotRows, pivotColumns;
    std::vector<bool> singular;
    GaussJordan2(a, b, pivotRows, pivotColumns, singular, error);
    // Undo the column interchanges in reverse order.
    for (int step = m - 1; step >= 0; --step) {
        if (pivotRows[step] == pivotColumns[step]) continue;
        for (int j = 0; j < m; ++j) SwapReals(a[j][pivotRows[step]], a[j][pivotColumns[step]]);
    }
    for (int k = 0; k < m; ++k) {
        if (singular[k]) {
            error = true;
            throw EMathError(QStringLiteral("Error in GaussJordan: matrix is singular"));
        }
    }
    solution = b;
}

void BuildNormalEquations(const TRealMatrix& powers, const double* y, TRealMatrix& a, TRealVector& b) {
    const int m = powers.empty() ? 0 : static_cast<int>(powers[0].size());
    a.assign(m, TRealVector(m, 0.0));
    b.assign(m, 0.0);
    for (int j = 0; j < m; ++j) {
        // The matrix is symmetric, so only k <= j is summed and then mirrored. For example, x = 0,
        // 1, 2 with two terms gives a = [[3, 3], [3, 5]] and b = [sum y, sum x*y].
        for (int k = 0; k <= j; ++k) {
            double sum = 0;
            for (const auto& p : powers) sum += p[j] * p[k];
            a[j][k] = sum;
            a[k][j] = sum;
        }
        double sum = 0;
        for (size_t i = 0; i < powers.size(); ++i) sum += y[i] * powers[i][j];
        b[j] = sum;
    }
}

void PolyFit(const double* x, const double* y, int pointCount, int termCount, double* coefficients,
             bool& error, double& fitValue) {
    fitValue = 0;
    if (termCount < 1) throw EMathError(QStringLiteral("PolyFit called with less than one term"));
    if (pointCount < 2) throw EMathError(QStringLiteral("PolyFit called with less than two points"));
    TRealMatrix powers(pointCount, TRealVector(termCount));
    for (int i = 0; i < pointCount; ++i) {
        powers[i][0] = 1;
        // Column k holds x^k, built by repeated multiplication: x = 2 with three terms gives 1, 2,
        // 4.
        for (int k = 1; k < termCount; ++k) powers[i][k] = powers[i][k - 1] * x[i];
    }
    TRealMatrix a;
    TRealVector b, c;
    BuildNormalEquations(powers, y, a, b);
    // error is only ever set to true on this path, never cleared. coefficients must have room for
    // termCount values.
    GaussJordan(a, b, c, error);
    for (int k = 0; k < termCount; ++k) coefficients[k] = c[k];
}
