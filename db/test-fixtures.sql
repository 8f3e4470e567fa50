-- Operators and procedures used only by the tests. Load after db/schema.sql,
-- as a superuser; loading it again restores every object it defines.

-- ---------------------------------------------------------------------------
-- Operators (credentials are upper case, as the program sends them)
-- ---------------------------------------------------------------------------

SELECT add_operator('OPERATOR', 'SECRET', 'mnuFile', 'mnuReports', 'mnuImport', 'mnuStock');
SELECT add_operator('VIEWER',   'SECRET', 'mnuFile', 'mnuReports', 'mnuStock');
SELECT add_operator('SHOUTER',  'SECRET', 'MNUIMPORT');
SELECT add_operator('O''NEIL',  'PA''SS\WORD', 'mnuImport');

-- ---------------------------------------------------------------------------
-- Upload procedures with known behaviour
-- ---------------------------------------------------------------------------

-- Every call of KI_UPLOAD_ECHO and KI_UPLOAD_SLOW, with its arguments exactly
-- as received (NULL stays NULL, empty text stays empty).
CREATE TABLE IF NOT EXISTS echo_calls (
    call_no serial PRIMARY KEY,
    code    varchar,
    name    varchar,
    qty     numeric,
    day     date,
    maker   varchar
);
GRANT SELECT, INSERT ON echo_calls TO ktx_app;
GRANT USAGE ON SEQUENCE echo_calls_call_no_seq TO ktx_app;

CREATE OR REPLACE FUNCTION KI_UPLOAD_ECHO(code varchar, name varchar, qty numeric, day date, maker varchar)
RETURNS TABLE (sqlstatus integer, sqlmsg text)
LANGUAGE sql
AS $$
    INSERT INTO echo_calls (code, name, qty, day, maker) VALUES (code, name, qty, day, maker);
    SELECT 0, 'Inserted';
$$;

-- Does nothing; for measuring the program's own cost per row.
CREATE OR REPLACE FUNCTION KI_UPLOAD_NOOP(code varchar, name varchar, qty numeric, maker varchar)
RETURNS TABLE (sqlstatus integer, sqlmsg text)
LANGUAGE sql IMMUTABLE
AS $$ SELECT 0, 'OK' $$;

-- Refuses every row.
CREATE OR REPLACE FUNCTION KI_UPLOAD_REFUSE(code varchar, maker varchar)
RETURNS TABLE (sqlstatus integer, sqlmsg text)
LANGUAGE sql IMMUTABLE
AS $$ SELECT 7, 'No such client' $$;

-- Declares no parameters at all.
CREATE OR REPLACE FUNCTION KI_UPLOAD_NOPARAMS()
RETURNS TABLE (sqlstatus integer, sqlmsg text)
LANGUAGE sql IMMUTABLE
AS $$ SELECT 0, 'OK' $$;

-- Answers with no row.
CREATE OR REPLACE FUNCTION KI_UPLOAD_NOROWS(code varchar, maker varchar)
RETURNS TABLE (sqlstatus integer, sqlmsg text)
LANGUAGE sql IMMUTABLE
AS $$ SELECT 0, 'never seen' WHERE false $$;

-- Answers with columns other than sqlstatus and sqlmsg.
CREATE OR REPLACE FUNCTION KI_UPLOAD_OTHERCOLS(code varchar, maker varchar)
RETURNS TABLE (status integer, message text)
LANGUAGE sql IMMUTABLE
AS $$ SELECT 0, 'Inserted' $$;

-- Answers with a status that is not a number.
CREATE OR REPLACE FUNCTION KI_UPLOAD_TEXTSTATUS(code varchar, maker varchar)
RETURNS TABLE (sqlstatus text, sqlmsg text)
LANGUAGE sql IMMUTABLE
AS $$ SELECT 'ok', 'Inserted' $$;

-- Fails every call with a database error (division by zero, SQLSTATE 22012).
CREATE OR REPLACE FUNCTION KI_UPLOAD_FAIL(code varchar, maker varchar)
RETURNS TABLE (sqlstatus integer, sqlmsg text)
LANGUAGE plpgsql
AS $$
DECLARE
    divisor integer := 0;
BEGIN
    RETURN QUERY SELECT 1 / divisor, 'unreachable'::text;
END;
$$;

-- Refuses a row without a name and one with a negative quantity, records the others;
-- a quantity that is not a number fails the call itself.
CREATE OR REPLACE FUNCTION KI_UPLOAD_CHECKED(code varchar, name varchar, qty numeric, maker varchar)
RETURNS TABLE (sqlstatus integer, sqlmsg text)
LANGUAGE sql
AS $$
    INSERT INTO echo_calls (code, name, qty, maker)
        SELECT code, name, qty, maker WHERE coalesce(name, '') <> '' AND qty >= 0;
    SELECT CASE WHEN coalesce(name, '') = '' THEN 3 WHEN qty < 0 THEN 4 ELSE 0 END,
           CASE WHEN coalesce(name, '') = '' THEN 'Missing client name'
                WHEN qty < 0 THEN 'Negative quantity' ELSE 'Inserted' END;
$$;

-- Takes 50 ms per call and records it, so that a test can stop the program or
-- its connection in the middle of an import and see how far it got.
CREATE OR REPLACE FUNCTION KI_UPLOAD_SLOW(code varchar, maker varchar)
RETURNS TABLE (sqlstatus integer, sqlmsg text)
LANGUAGE sql
AS $$
    SELECT pg_sleep(0.05);
    INSERT INTO echo_calls (code, maker) VALUES (code, maker);
    SELECT 0, 'Inserted';
$$;

-- Answers at once, except for the row coded R0003, which it holds for a minute:
-- longer than any command time-out the tests set. Records each call it finishes.
CREATE OR REPLACE FUNCTION KI_UPLOAD_HANG(code varchar, maker varchar)
RETURNS TABLE (sqlstatus integer, sqlmsg text)
LANGUAGE sql
AS $$
    SELECT pg_sleep(CASE WHEN code = 'R0003' THEN 60 ELSE 0 END);
    INSERT INTO echo_calls (code, maker) VALUES (code, maker);
    SELECT 0, 'Inserted';
$$;

-- Answers each row by its name, for batches with edges: RAISE raises an error, NONE
-- answers no row, a negative quantity is refused (4), anything else is recorded and
-- accepted; a quantity that is not a number fails the call itself.
CREATE OR REPLACE FUNCTION KI_UPLOAD_MIXED(code varchar, name varchar, qty numeric, maker varchar)
RETURNS TABLE (sqlstatus integer, sqlmsg text)
LANGUAGE plpgsql
AS $$
BEGIN
    IF name = 'RAISE' THEN
        RAISE EXCEPTION 'Row % raised an error', code;
    ELSIF name = 'NONE' THEN
        RETURN;
    ELSIF qty < 0 THEN
        RETURN QUERY SELECT 4, ('Negative quantity for ' || code)::text;
        RETURN;
    END IF;
    INSERT INTO echo_calls (code, name, qty, maker) VALUES (code, name, qty, maker);
    RETURN QUERY SELECT 0, ('Inserted ' || code)::text;
END;
$$;

-- Sleeps as many seconds as the row says, then records the call, so that a test can
-- act while a call is in the database.
CREATE OR REPLACE FUNCTION KI_UPLOAD_NAP(code varchar, seconds numeric, maker varchar)
RETURNS TABLE (sqlstatus integer, sqlmsg text)
LANGUAGE sql
AS $$
    SELECT pg_sleep(coalesce(seconds, 0));
    INSERT INTO echo_calls (code, maker) VALUES (code, maker);
    SELECT 0, 'Inserted';
$$;

-- ---------------------------------------------------------------------------
-- Between tests
-- ---------------------------------------------------------------------------

-- Empties the warehouse tables and the call log; operators stay.
CREATE OR REPLACE FUNCTION reset_test_data()
RETURNS void
LANGUAGE sql
AS $$
    TRUNCATE echo_calls, stock, customers, products, clients RESTART IDENTITY;
$$;
