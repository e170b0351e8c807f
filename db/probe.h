#pragma once

// Chooses the probe statement for DbSys into SqlText. Always 0.
int GetSQL();

// Runs TempSql on Qry1 and judges its first row: 0 when the first value is
// not empty, 23 otherwise. On 0, Qry1 is left open on that row.
int ReadFirst();
