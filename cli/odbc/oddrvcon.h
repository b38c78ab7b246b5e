// SQLDriverConnect: a connect from a connection string, the user and
// password of the configuration file, and the login prompt.
#pragma once

// Upper-cases the letters a-z of text in place; every other byte stays.
void apiUpperAscii(char* text);

// The data-source name that a connection string without "DSN=" connects
// to: the one of the previous call, empty at first.
const char* apiDriverDataSource();
