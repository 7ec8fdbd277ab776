-- Fleet database schema of Kavrel Alerts, part 3 of 5: the indexes.
--
-- A client reads only its own group's rows; these keep that cost independent
-- of how many other groups the database holds (the group's vehicles, the
-- group's users, the user signing in by address). The installation tool runs
-- these statements again on a database made without them.
CREATE INDEX IF NOT EXISTS auto_table_id_group_idx ON public.auto_table (id_group, id_auto);

CREATE INDEX IF NOT EXISTS user_table_id_group_idx ON public.user_table (id_group);

CREATE INDEX IF NOT EXISTS user_table_email_idx ON public.user_table (email);
